// SP-curve pairs and SP-curves against silhouettes. Two SP-curves on one
// surface are intersected in its parameter space, where the strip solver
// works on plane curves: each piece becomes one 2-D piece (two joined when a
// periodic piece runs over its seam), and the pieces are tried against
// each other shifted by whole surface periods. An SP-curve against a
// silhouette asks where it crosses its surface's silhouette. An SP-curve
// and an intersection curve on one surface, at a tolerance other than the
// session's, are intersected as two SP-curves.
//
// Invariants: the work of a call is released from its mark on every way
// out, while the results it adds stay in the caller's frame; the number of
// period shifts tried is bounded whatever the control vertices say.
#include "kernel/intersect/icc.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/intersect/sol.h"
#include "kernel/maths/mat.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

constexpr const char* module_name = "ICC";
constexpr const char* file_label = "ICC_SP_CURVES";

// The fixed scale carried by the 2-D pieces.
constexpr double piece_scale = 1e-8;
// Whole periods a control vertex may lie from the natural box (the pull of
// a parameter into its base period allows as many), and the combinations
// of shifts tried at most.
constexpr int max_period_shift = 100;
// The bound on each direction alone is not enough: a curve reaching 100 periods both ways in one
// direction has 201 shifts, and two such curves already make 40401 combinations.
constexpr int max_shift_combinations = 10000;

// A null node gives 0 rather than being handed to DS_node_type.
int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }

// The cast is unchecked, so the type of the curve must be established first, as icc_with_sps does
// before it calls this.
SP_CURVE_s* sp_of(const cvec* c) { return reinterpret_cast<SP_CURVE_s*>(c->curve); }

// A direction counts as periodic only when both limits of its range are known. Otherwise the
// period is 0, and a shift of n periods computed from it moves nothing.
ICC_period period_of(interval range, bool periodic)
{
    ICC_period p{};
    p.periodic = periodic && range.low != NULL_DOUBLE && range.high != NULL_DOUBLE;
    p.range = range;
    p.period = p.periodic ? range.high - range.low : 0.0;
    return p;
}

// The periods of the surface's two directions.
void surface_periods(ICC_period* u, ICC_period* v, node* surface)
{
    // The null ranges and -1 codes are set before the call so that the fields read below have
    // defined values. A direction is periodic only when both of its ends are classified so.
    QSU_p_space_class space{};
    space.u = space.v = null_interval;
    space.u_start = space.u_end = space.v_start = space.v_end = -1;
    QSU_classify_p_space(&space, surface);
    *u = period_of(space.u, space.u_start == QSU_periodic && space.u_end == QSU_periodic);
    *v = period_of(space.v, space.v_start == QSU_periodic && space.v_end == QSU_periodic);
}

// Moves every 2-D vertex of the piece (x, y[, w], coordinates stored times
// the weight when rational) by (du, dv).
void move_vertices(SOL_bspline_piece* piece, double du, double dv)
{
    if (du == 0.0 && dv == 0.0) return;
    for (int i = 0; i < piece->vertex_count; ++i) {
        double* vertex = piece->vertices + i * piece->stride;
        // The displacement is multiplied by the weight because the stored coordinates carry it.
        // The vertex (2, 4, 2) is the point (1, 2); moving it by du = 3 adds 6, and 8 / 2 = 4 is
        // the expected u.
        const double w = piece->rational ? vertex[piece->stride - 1] : 1.0;
        vertex[0] += du * w;
        vertex[1] += dv * w;
    }
}

// Moves the piece's 2-D vertices by whole periods towards the natural box.
void shift_towards_box(SOL_bspline_piece* piece, const ICC_period& u, const ICC_period& v)
{
    // The first vertex is read below, so an empty piece must leave here.
    if (piece->vertex_count < 1) return;
    // The shift of the first vertex serves the whole piece, which then lies
    // across the box as a whole rather than torn apart.
    const double* first = piece->vertices;
    const double w = piece->rational ? first[piece->stride - 1] : 1.0;
    const double x = first[0] / w, y = first[1] / w;
    // Gives the signed number of periods that brings the value into the range, and 0 when it is
    // already inside to within the angular tolerance. With a range of 0 to 6.283, the value -7
    // gives ceil(7 / 6.283) = 2 and moves to 5.566, while 7 gives -1 and moves to 0.717.
    const auto whole_periods = [](double value, const ICC_period& p) {
        if (!p.periodic || p.period <= 0.0) return 0.0;
        const double slack = RES_angular();
        double n = 0.0;
        if (value < p.range.low - slack) n = std::ceil((p.range.low - slack - value) / p.period);
        else if (value > p.range.high + slack) n = -std::ceil((value - p.range.high - slack) / p.period);
        // A vertex more than the permitted number of periods away is left where it is. In
        // ICC__sp_sp, shift_range then meets the same distance and refuses the piece.
        return std::fabs(n) > max_period_shift ? 0.0 : n;
    };
    move_vertices(piece, whole_periods(x, u) * u.period, whole_periods(y, v) * v.period);
}

// The part of a seam-crossing interval from the 2-D curve's start begins
// where the part up to its end stops, or, on a curve that closes only round
// the surface (u from 0 to 2 pi, say), whole periods away from there: moved
// on by those periods, the two meet and can be joined.
void meet_end_of(SOL_bspline_piece* second, const SOL_bspline_piece& first, const ICC_period& u,
                 const ICC_period& v)
{
    // The two vertices compared are the last of the first piece and the first of the second, so
    // both pieces need at least one.
    if (first.vertex_count < 1 || second->vertex_count < 1) return;
    const double* last = first.vertices + (first.vertex_count - 1) * first.stride;
    const double* next = second->vertices;
    const double w_last = first.rational ? last[first.stride - 1] : 1.0;
    const double w_next = second->rational ? next[second->stride - 1] : 1.0;
    // Rounds to the nearest whole number of periods, so only a jump round the surface is taken out
    // and a small gap between the ends stays. From 0 to 6.283 with period 6.283 gives 1; a curve
    // that closes in the parameter plane itself gives 0 and is not moved.
    const auto whole_periods = [](double from, double to, const ICC_period& p) {
        if (!p.periodic || p.period <= 0.0) return 0.0;
        const double n = std::round((to - from) / p.period);
        return std::fabs(n) > max_period_shift ? 0.0 : n;
    };
    const double du = whole_periods(next[0] / w_next, last[0] / w_last, u) * u.period;
    const double dv = whole_periods(next[1] / w_next, last[1] / w_last, v) * v.period;
    move_vertices(second, du, dv);
}

// How many whole periods the piece's control vertices reach below and above
// the natural interval of one direction (`coordinate` 0 for u, 1 for v);
// false beyond the bound.
bool shift_range(int* low, int* high, const SOL_bspline_piece& piece, int coordinate, const ICC_period& p)
{
    *low = *high = 0;
    // A direction without a period needs no shifts, however far outside the range the vertices
    // lie.
    if (!p.periodic || p.period <= 0.0) return true;
    const double slack = RES_angular();
    // Every control vertex is looked at, not only the ends, since the middle of a curve may reach
    // further. With a range of 0 to 6.283 and vertices between -1 and 14, `low` becomes 1 and
    // `high` becomes ceil(7.717 / 6.283) = 2.
    for (int i = 0; i < piece.vertex_count; ++i) {
        const double* vertex = piece.vertices + i * piece.stride;
        const double w = piece.rational ? vertex[piece.stride - 1] : 1.0;
        const double value = vertex[coordinate] / w;
        double below = 0.0, above = 0.0;
        if (value < p.range.low - slack) below = std::ceil((p.range.low - slack - value) / p.period);
        if (value > p.range.high + slack) above = std::ceil((value - p.range.high - slack) / p.period);
        // Tested before the conversions to int, which therefore see values of at most
        // max_period_shift.
        if (below > max_period_shift || above > max_period_shift) return false;
        *low = std::max(*low, static_cast<int>(below));
        *high = std::max(*high, static_cast<int>(above));
    }
    return true;
}

}  // namespace

// Gives the common part of two intervals, or the null interval when either is null or they lie
// apart by more than the angular tolerance. For intervals that miss each other by less than that,
// the low of the answer lies above its high by the size of the gap.
interval interval_overlap(interval a, interval b)
{
    const double slack = RES_angular();
    if (interval_is_null(a) || interval_is_null(b)) return null_interval;
    if (a.low > b.high + slack || b.low > a.high + slack) return null_interval;
    return interval{std::max(a.low, b.low), std::min(a.high, b.high)};
}

// Turns the part from t0 to t1 of the SP-curve's 2-D curve into one piece in the surface's
// parameter plane, moved by whole periods towards the natural box. It returns false for a reversed
// interval, a missing 2-D curve, a parameter that cannot be pulled into the base period, or a
// failed extraction. An interval with t0 equal to t1 passes the order test.
bool extract_clip_sp_curve(const cvec* start, const cvec*, double t0, double t1, double scale, const ICC_period* u,
                           const ICC_period* v, SOL_bspline_piece* piece)
{
    if (t0 > t1) {
        ERR_report(module_name, file_label, "extract_clip_sp_curve", ERR_warning, 0, "Expected ordered interval $i",
                   interval{t0, t1});
        return false;
    }
    SP_CURVE_s* sp = sp_of(start);
    node* b_curve = reinterpret_cast<node*>(sp->b_curve);
    if (b_curve == nullptr) return false;
    if (QCU_sp_curve_is_periodic(sp)) {
        QCU_p_space_class space{};
        space.range = null_interval;
        QCU_classify_p_space(&space, b_curve);
        if (!interval_is_null(space.range)) {
            // The start is pulled into the base period and the end follows at the old distance, so
            // the length of the part is kept. On a period from 0 to 10, the part 18 to 23 becomes
            // 8 to 13 and is cut into 8 to 10 and 0 to 3, while 12 to 15 becomes 2 to 5 and needs
            // no cut.
            const double period = space.range.high - space.range.low;
            const double length = t1 - t0;
            if (!RES_pull_parm_into_zeroth(t0, space.range.low, period)) return false;
            t1 = t0 + length;
            // An end that passes the period by no more than the angular tolerance is not treated
            // as crossing the seam, which avoids a tail of almost no length.
            if (t1 > space.range.high + RES_angular()) {
                // Up to the end of the period, then on from its start.
                BGE_nurbs_curve_owner head(SOL_extract_b_curve_piece(b_curve, t0, space.range.high));
                BGE_nurbs_curve_owner tail(
                    SOL_extract_b_curve_piece(b_curve, space.range.low, space.range.low + (t1 - space.range.high)));
                if (head.get() == nullptr || tail.get() == nullptr) return false;
                SOL_bspline_piece first{}, second{};
                SOL_bspline_piece_from_2d(head.get(), scale, &first);
                SOL_bspline_piece_from_2d(tail.get(), scale, &second);
                // This has to come before the append, which needs the tail to begin where the head
                // ends.
                meet_end_of(&second, first, *u, *v);
                // The join leaves the kind of the piece to its caller.
                const bool rational = first.rational;
                // Read from the first part before the append and set on the joined piece
                // afterwards, so that they do not depend on what the append does to its inputs.
                const int dimension = first.dimension, stride = first.stride;
                SOL_bspline_piece_append(piece, &first, &second);
                piece->rational = rational;
                piece->dimension = dimension;
                piece->stride = stride;
                piece->scale = scale;
                piece->scale_squared = scale * scale;
                piece->user_flag = true;
                piece->work_flag = false;
                SOL_bspline_piece_free(&first);
                SOL_bspline_piece_free(&second);
                // Done only after the join, so that both parts move by the same periods and stay
                // connected.
                shift_towards_box(piece, *u, *v);
                return true;
            }
        }
    }
    // Reached by curves that are not periodic, by periodic ones whose range is null, and by parts
    // that do not cross the seam.
    BGE_nurbs_curve_owner data(SOL_extract_b_curve_piece(b_curve, t0, t1));
    if (data.get() == nullptr) return false;
    SOL_bspline_piece_from_2d(data.get(), scale, piece);
    shift_towards_box(piece, *u, *v);
    return true;
}

// Both curves are turned into 2-D pieces, the strip solver is run once for each permitted period
// shift, and the hits gathered in one list are then turned into results. A null surface is
// replaced by the one the two SP-curves share; when they have different surfaces the answer is
// ICC_failure.
int ICC__sp_sp(ICC_result* results, bounded_curve first, bounded_curve second, node* surface, box region)
{
    if (surface == nullptr && sp_of(first.start)->surface == sp_of(second.start)->surface)
        surface = sp_of(first.start)->surface;
    if (surface == nullptr) return ICC_failure;

    // Quick rejection on a planar surface or an extrusion.
    vector d1{}, d2{};
    int kind = 3;
    const int plane = QSU_plane_of_surface(&d1, &d2, &kind, surface);
    // The v ranges are compared for both codes, the u ranges only for code 1. With code 0, curves
    // whose u ranges are apart therefore go on to the full search. If either box cannot be found
    // the rejection is skipped, not failed.
    if (plane == 1 || plane == 0) {
        interval u1{}, v1{}, u2{}, v2{};
        if (QCU_sp_curve_uv_box(&u1, &v1, first.start, first.end, false) &&
            QCU_sp_curve_uv_box(&u2, &v2, second.start, second.end, false)) {
            const double gap = RES_linear();
            const auto apart = [gap](interval a, interval b) { return a.low > b.high + gap || b.low > a.high + gap; };
            if (plane == 1 && apart(u1, u2)) return ICC_no_intersection;
            if (apart(v1, v2)) return ICC_no_intersection;
        }
    }

    // Copies are handed to QCU_parameterise_b_curve and to the extraction, so the caller's cvecs
    // are not touched.
    cvec s1 = *first.start, e1 = *first.end, s2 = *second.start, e2 = *second.end;
    const interval range_1 = QCU_parameterise_b_curve(&s1, &e1);
    const interval range_2 = QCU_parameterise_b_curve(&s2, &e2);
    // The mark must be taken before the two pieces are allocated, as they belong to the work
    // released when this call ends.
    SOL_work_marks marks;
    ICC_period u{}, v{};
    surface_periods(&u, &v, surface);
    if (interval_is_null(range_1) || interval_is_null(range_2)) return ICC_failure;
    auto* p1 = static_cast<SOL_bspline_piece*>(DS_alloc(sizeof(SOL_bspline_piece), 2, nullptr));
    auto* p2 = static_cast<SOL_bspline_piece*>(DS_alloc(sizeof(SOL_bspline_piece), 2, nullptr));
    if (!extract_clip_sp_curve(&s1, &e1, range_1.low, range_1.high, piece_scale, &u, &v, p1) ||
        !extract_clip_sp_curve(&s2, &e2, range_2.low, range_2.high, piece_scale, &u, &v, p2))
        return ICC_failure;

    // For each curve and direction, the periods reached below (l) and above (h) the natural box.
    // They are measured after the extraction, which has already moved the first vertex towards the
    // box.
    int lu1 = 0, hu1 = 0, lv1 = 0, hv1 = 0, lu2 = 0, hu2 = 0, lv2 = 0, hv2 = 0;
    if (!shift_range(&lu1, &hu1, *p1, 0, u) || !shift_range(&lv1, &hv1, *p1, 1, v) ||
        !shift_range(&lu2, &hu2, *p2, 0, u) || !shift_range(&lv2, &hv2, *p2, 1, v))
        return ICC_failure;
    // Counts the full product, including the combinations the loop passes over. One period either
    // way in all four ranges gives 3 * 3 * 3 * 3 = 81; ten shifts in each range give 10000, which
    // is still accepted.
    const double combinations = double(lu1 + hu1 + 1) * (lv1 + hv1 + 1) * (lu2 + hu2 + 1) * (lv2 + hv2 + 1);
    if (combinations > max_shift_combinations) return ICC_failure;

    // The pieces are plane curves in u and v, so the direction given with both strips is the z
    // axis of the parameter plane.
    SOL_strip strip_1 = ICC__strip_of(p1, first.start->curve, vector{0.0, 0.0, 1.0});
    SOL_strip strip_2 = ICC__strip_of(p2, second.start->curve, vector{0.0, 0.0, 1.0});
    // Declared outside the loops because the runs all add to this one list; its first hit is
    // head.next.
    SOL_strip_result head{};
    for (int du1 = -lu1; du1 <= hu1; ++du1)
        for (int dv1 = -lv1; dv1 <= hv1; ++dv1)
            for (int du2 = -lu2; du2 <= hu2; ++du2)
                for (int dv2 = -lv2; dv2 <= hv2; ++dv2) {
                    // At most one of the curves is shifted in a run while the other stays in
                    // place. With 9 shifts for each curve, 9 + 9 - 1 = 17 of the 81 combinations
                    // are run.
                    if (!(du1 == 0 && dv1 == 0) && !(du2 == 0 && dv2 == 0)) continue;
                    strip_1.u_shift_count = du1;
                    // The shift has the opposite sign to the count because it brings the part back
                    // to the box: du1 = 2 stands for a part two periods above and moves it down by
                    // two, and du1 = -1 moves a part below up by one.
                    strip_1.u_shift = -du1 * u.period;
                    strip_1.v_shift_count = dv1;
                    strip_1.v_shift = -dv1 * v.period;
                    strip_2.u_shift_count = du2;
                    strip_2.u_shift = -du2 * u.period;
                    strip_2.v_shift_count = dv2;
                    strip_2.v_shift = -dv2 * v.period;
                    // What a strip has cached belongs to the shift of the previous run, so it must
                    // be dropped whenever the shifts change.
                    strip_1.cached = strip_2.cached = false;
                    // A single failed run fails the whole call, since the list would otherwise be
                    // incomplete without the caller knowing.
                    if (!SOL_bspline_intersect(&head, &strip_1, &strip_2)) return ICC_failure;
                }

    if (head.next != nullptr) {
        // On a closed piece of a periodic curve, a hit at the seam can be found at both ends of
        // the parameter range. The flag tells which curve's parameters to compare: false for the
        // first, true for the second.
        if (QCU_sp_curve_is_periodic(sp_of(first.start)) && ICC__piece_closed(first)) ICC__merge_seam_repeats(&head, false);
        if (QCU_sp_curve_is_periodic(sp_of(second.start)) && ICC__piece_closed(second)) ICC__merge_seam_repeats(&head, true);
    }
    // Tested before any hit is converted, so an overlap is returned without points having been
    // added to `results`.
    if (SOL_bspline_whole_overlap(&head, range_1, range_2, first.start->curve, second.start->curve))
        return ICC_overlap;
    marks.take_second();
    int code = ICC_process_strip_results(results, &head, first, second, null_vector, region) ? ICC_isolated_points
                                                                                               : ICC_no_intersection;
    // Runs whatever the strip solver found, and can turn "no intersection" into isolated points.
    if (ICC_degenerate_point_results(results, first, second, surface, region)) code = ICC_isolated_points;
    return code;
}

// Asks for the points of the SP-curve at which the surface is seen edge-on from the silhouette's
// eye, then keeps those that lie on the silhouette piece and inside the region. The two curves may
// come in either order; results are recorded in the order of the arguments.
int ICC__sp_sil(ICC_result* results, bounded_curve first, bounded_curve second, node* surface, box region)
{
    // The SP-curve first.
    bool swapped = false;
    // Only the first curve is tested here. If the second is then neither a silhouette nor an
    // intersection curve, the branches below answer ICC_failure.
    const int t1 = type_of(first.start->curve);
    if (t1 == SILHOUETTE_nt || t1 == INTERSECTION_nt) {
        std::swap(first, second);
        swapped = true;
    }
    node* silhouette = second.start->curve;
    ISS_view view{};
    if (type_of(silhouette) == SILHOUETTE_nt) {
        const auto* s = reinterpret_cast<const SILHOUETTE_s*>(silhouette);
        view.from_infinity = s->from_infinity ? 1 : 0;
        view.eye = s->eye;
    } else if (type_of(silhouette) == INTERSECTION_nt) {
        // An intersection curve serves as a silhouette when one of its surfaces is a SILH_SURF,
        // which then supplies the view. If both are, the first is used.
        const auto* x = reinterpret_cast<const INTERSECTION_s*>(silhouette);
        const node* silh = type_of(x->surface[0]) == SILH_SURF_nt   ? x->surface[0]
                           : type_of(x->surface[1]) == SILH_SURF_nt ? x->surface[1]
                                                                    : nullptr;
        if (silh == nullptr) return ICC_failure;
        const auto* s = reinterpret_cast<const SILH_SURF_s*>(silh);
        view.from_infinity = s->from_infinity ? 1 : 0;
        view.eye = s->eye;
    } else {
        return ICC_failure;
    }
    SOL_work_marks marks;
    ISS_silh_point* points = nullptr;
    cvec start = *first.start, end = *first.end;
    const int code = ISS__view_tangency_points(&points, &start, &end, surface, nullptr, &view, 0);
    marks.take_second();
    switch (code) {
    case 0: {
        bool recorded = false;
        for (const ISS_silh_point* p = points; p != nullptr; p = p->next) {
            cvec on_silhouette{};
            // The tangency points come from the SP-curve alone, so each must still be found on the
            // bounded silhouette piece. This call also fills in the silhouette's cvec for the
            // result.
            if (!COI_pvec_cvecs(&on_silhouette, p->cvec_at->pvec, second.start, second.end, NULL_DOUBLE)) continue;
            // A region whose x.low is NULL_DOUBLE means that no box was given, and the box test is
            // then left out.
            if (region.x.low != NULL_DOUBLE && !COI_pvec_in_box(p->cvec_at->pvec, region, NULL_DOUBLE)) continue;
            // The swap is undone here, so that the cvec of the caller's first curve comes first.
            // The hits all get the same end, crossing and position codes; none is classified in
            // this function.
            if (swapped)
                ICC_add_result(results, &on_silhouette, p->cvec_at, 0, 4, 4, 4);
            else
                ICC_add_result(results, p->cvec_at, &on_silhouette, 0, 4, 4, 4);
            recorded = true;
        }
        // Points that were found but all rejected count as no intersection.
        return recorded ? ICC_isolated_points : ICC_no_intersection;
    }
    case 1: return ICC_no_intersection;
    case 2:
        ERR_report(module_name, file_label, "ICC__sp_sil", ERR_warning, 0,
                   "SP curve coincident with silh surf - need to decide if this is the same as ICC coincidence");
        return ICC_failure;
    default: return ICC_failure;
    }
}

// True only when the current linear tolerance differs from the session's, one curve is an SP-curve
// and the other an intersection curve, the SP-curve's surface is one of the intersection curve's
// two, and the middle of one piece does not lie on the other curve.
bool needs_icc_with_sps(bounded_curve first, bounded_curve second, int method)
{
    const double linear = RES_linear(), session = RES_session_linear();
    // The tolerances are compared relatively, to about 1.6e-14 of the larger, so that rounding
    // alone does not make them differ. For 1e-8 that is a difference of about 1.6e-22.
    if (std::fabs(linear - session) <= 72.0 * 0x1p-52 * std::max(std::fabs(linear), std::fabs(session))) return false;
    node* c1 = first.start->curve;
    node* c2 = second.start->curve;
    node* sp = nullptr;
    node* x = nullptr;
    if (type_of(c1) == SP_CURVE_nt && type_of(c2) == INTERSECTION_nt) {
        sp = c1;
        x = c2;
    } else if (type_of(c2) == SP_CURVE_nt && type_of(c1) == INTERSECTION_nt) {
        sp = c2;
        x = c1;
    } else {
        return false;
    }
    node* surface = reinterpret_cast<SP_CURVE_s*>(sp)->surface;
    bool shared = false;
    // The same node is accepted at once; the geometric comparison is made only for a different
    // node and only while no match has been found.
    for (node* s : reinterpret_cast<INTERSECTION_s*>(x)->surface) {
        if (s == surface) shared = true;
        else if (!shared) {
            const int code = COI_surface_surface(surface, s);
            shared = code == 0 || code == 1;
        }
    }
    if (!shared) return false;
    // The method decides which piece supplies the middle point; any value other than
    // ICC_method_first_on_second takes the second.
    const bounded_curve ics_piece = method == ICC_method_first_on_second ? first : second;
    const bounded_curve other = method == ICC_method_first_on_second ? second : first;
    cvec s = *ics_piece.start, e = *ics_piece.end, middle{};
    if (QCU_mid_cvec(&middle, &s, &e, 0) == 4) return false;
    cvec on{};
    // A middle point that lies on the other curve suggests that the two run together there, and
    // such a pair is not sent to the SP-curve route.
    return !COI_pvec_curve(&on, middle.pvec, other.start->curve, NULL_DOUBLE);
}

// The intersection piece is rebuilt as a temporary SP-curve on the SP-curve's surface, the two
// SP-curves are intersected, and each hit is carried back to the original intersection curve.
// `code` and `ics_code` are written only when isolated points result; on every other way out the
// caller's values stand.
void icc_with_sps(int* code, ICC_result* results, ICS_intersect_t* ics_code, bounded_curve first,
                  bounded_curve second, box region)
{
    const bool first_is_sp = type_of(first.start->curve) == SP_CURVE_nt;
    if (!first_is_sp && type_of(second.start->curve) != SP_CURVE_nt) {
        ERR_report(module_name, file_label, "icc_with_sps", ERR_mild_internal, 0, "Expected an SP-curve");
        return;
    }
    const bounded_curve sp_piece = first_is_sp ? first : second;
    const bounded_curve other = first_is_sp ? second : first;
    node* surface = sp_of(sp_piece.start)->surface;

    // The intersection piece as an SP-curve on the same surface.
    node* made = nullptr;
    {
        CNS_surface_info_scope info(surface);
        CNS_sp_curve_data data{};
        CNS_init_sp_curve_data(&data, other.start, other.end, true, true, true, nullptr, nullptr, 0);
        CNS_sp_options options{};
        // The curve is made to the current linear tolerance, the one that differs from the
        // session's when needs_icc_with_sps has said yes.
        CNS_init_sp_options(&options, RES_linear(), true, false, true, 0, false, CNS_uv{NULL_DOUBLE, NULL_DOUBLE},
                            CNS_uv{0.0, 0.0}, false, interval{0.0, 1.0});
        CNS_sp_result generated{};
        CNS_generate_sp_curve(&generated, &data, &info.info, &options, DS_temporary);
        // Exactly one piece is accepted, because the rest of the function works with a single
        // curve. In any other case the pieces that were made are deleted here, as the guard below
        // does not exist yet.
        if (generated.status != CNS_sp_made || generated.count != 1) {
            for (int i = 0; i < generated.count && generated.pieces != nullptr; ++i)
                if (generated.pieces[i] != nullptr) GDS_delete_node(reinterpret_cast<node*>(generated.pieces[i]));
            return;
        }
        made = reinterpret_cast<node*>(generated.pieces[0]);
    }
    // Deletes the temporary curve when the function ends. That is after the two result lists are
    // freed, so no result on the made curve outlives it.
    struct delete_made {
        node* n;
        ~delete_made() { GDS_delete_node(n); }
    } made_guard{made};

    cvec whole_start{}, whole_end{};
    const bounded_curve whole = CNS_bound_whole_curve(&whole_start, &whole_end, made);
    ICC_result local{};
    ICC__reset_results(&local);
    // The made curve takes the place of the curve it stands for, so cvec_1 and cvec_2 of the local
    // results keep the order of the arguments.
    const int answer = first_is_sp ? ICC_intersect_bcurves(&local, sp_piece, whole, nullptr, region, nullptr)
                                   : ICC_intersect_bcurves(&local, whole, sp_piece, nullptr, region, nullptr);
    // Hits are gathered here first, so that a failure part way through the loop leaves `results`
    // as it was.
    ICC_result carried{};
    ICC__reset_results(&carried);
    ICC_end_flags flags{};
    int count = 0;
    // The end contacts are sought whenever the intersection itself did not
    // fail: a failure is not answered with contacts.
    bool ok = answer != ICC_failure;
    const double tau = 0.1 * RES_angular();
    for (ICC_result* r = &local; ok && answer == ICC_isolated_points && r != nullptr && r->cvec_1 != nullptr;
         r = r->next) {
        const cvec* on_made = first_is_sp ? r->cvec_2 : r->cvec_1;
        const cvec* on_sp = first_is_sp ? r->cvec_1 : r->cvec_2;
        cvec on_other{};
        // The ends are tried before the projection, so a hit within the linear tolerance of an end
        // takes the end's own cvec.
        if (ICC__within_linear(on_made->pvec, other.start->pvec)) {
            on_other = *other.start;
        } else if (ICC__within_linear(on_made->pvec, other.end->pvec)) {
            on_other = *other.end;
        } else {
            int status = 0;
            if (!REL_to_bounded_curve(&on_other, &status, other.start, other.end, on_made->pvec, REL_orthogonal,
                                      nullptr)) {
                ok = false;
                break;
            }
            const double d = ICC__length(on_other.pvec - on_made->pvec);
            // A projection within a tenth of the angular tolerance is taken as it is. One further
            // off, up to 0.1, is refined to a point common to both curves; beyond 0.1, or when
            // refining fails, the whole attempt is given up.
            if (d > tau) {
                cvec a{}, b{};
                if (d > 0.1 || !refine_common_point(&a, &b, on_made, &on_other, {&whole_start, &whole_end}, other)) {
                    ok = false;
                    break;
                }
                on_other = b;
            }
        }
        const cvec& on_1 = first_is_sp ? *on_sp : on_other;
        const cvec& on_2 = first_is_sp ? on_other : *on_sp;
        const int position_1 = ICC__position_on(on_1.pvec, first);
        const int position_2 = ICC__position_on(on_2.pvec, second);
        // Bit 1 is set when the hit is at an end of the first piece, bit 2 for the second: a hit
        // at an end of both gives 3, one inside both gives 0.
        const int at_ends = (position_1 != 0 ? 1 : 0) + (position_2 != 0 ? 2 : 0);
        // This value stays when the point is not found on the surface or no normal can be had
        // there.
        int crossing = 4;
        svec at{};
        vector normal{};
        if (COI_pvec_surface(&at, on_1.pvec, surface) && QSU_normal(&normal, &at, true) == 0)
            crossing = ICC_classify_crossing(normal, on_1, on_2, false, false);
        if (!duplicate_result(&carried, on_1.pvec))
            ICC_add_result(&carried, &on_1, &on_2, at_ends, crossing, position_1, position_2);
        // Done for duplicates as well, so an end that a repeated hit touches is still noted and
        // `count` is the number of hits, not of stored results.
        ICC__note_positions(&flags, position_1, position_2);
        ++count;
    }
    if (ok) {
        // Every end of a non-closed piece is tried, wherever it lies; one
        // result meeting both ends of a non-closed piece is an overlap.
        const int finished = ICC__finish_results(&carried, count, flags, first, second, null_box, false);
        // Any other answer, an overlap included, adds nothing to `results` and leaves `code`
        // alone.
        if (finished == ICC_isolated_points)
            for (ICC_result* r = &carried; r != nullptr && r->cvec_1 != nullptr; r = r->next)
                ICC_add_result(results, r->cvec_1, r->cvec_2, r->at_ends, r->crossing, r->position_1, r->position_2);
        if (finished == ICC_isolated_points) {
            *code = ICC_isolated_points;
            if (ics_code != nullptr) *ics_code = ICS_intersections;
        }
    }
    // Freed only after the copying above, which reads the cvecs held by the carried list. Failures
    // inside the loop also come through here.
    ICC_free_results(&carried);
    ICC_free_results(&local);
}
