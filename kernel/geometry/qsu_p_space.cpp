// Parameter-space classification and closure of surfaces.
//
// `QSU_classify_p_space` says, for each direction of a surface's natural
// parameter box, how it ends at each side (periodic, bounded, unbounded,
// degenerate, no parameterisation), the natural interval and whether the
// parameterisation is in closed form. `QSU_check_closure` decides by
// evaluation whether a direction closes on itself, and `QSU_p_space_data`
// combines both. Caches filled on the way (B-surface intervals, blend limit
// parameters) are written only after their node is logged for rollback.
#include "kernel/geometry/qsu.h"

#include "kernel/geometry/qcu.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <numbers>

namespace {

// Sorts surfaces by node kind through one switch, whose helpers fill a direction as a whole and
// then, for some kinds, override a single end. The data query starts from that result and adds
// closure: from the classes where they settle it, from stored flags or the generating curve for
// some kinds, and otherwise by comparing evaluated points on opposite sides of the parameter box.
// The u and v tests share four corner slots, so both have to be given the same limits. A blend's
// limit parameters must be worked out before its u interval is read.
constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_P_SPACE";
constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr double pi = std::numbers::pi;

// A null node yields 1 instead of being dereferenced, so a null surface drops to the default case
// of the switches below.
int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

// The same point: coordinate differences below 1e-18 count as 0, then the
// squared distance is at most `RES_linear` squared.
bool coincident(vector a, vector b)
{
    vector d = a - b;
    if (std::fabs(d.x) < 1e-18) d.x = 0.0;
    if (std::fabs(d.y) < 1e-18) d.y = 0.0;
    if (std::fabs(d.z) < 1e-18) d.z = 0.0;
    return dot(d, d) <= RES_linear_squared();
}

// Overwrites all four fields of one direction, so an adjustment to a single end or limit has to
// come after this call or it is lost.
void set_direction(int& start, int& end, interval& range, bool& closed_form, int s, int e, interval r, bool f)
{
    start = s;
    end = e;
    range = r;
    closed_form = f;
}

// Fills only the v direction; the caller sets u. The tube's distance from the axis is major +
// minor * cos(v), and the sign of major - minor tells whether it reaches zero.
void classify_torus_v(QSU_p_space_class* out, const TORUS_s* t)
{
    const double d = t->major_radius - t->minor_radius;
    if (std::fabs(d) > RES_session_linear()) {
        if (d > 0.0) {
            set_direction(out->v_start, out->v_end, out->v, out->v_closed_form, QSU_periodic, QSU_periodic,
                          {-pi, pi}, true);
        } else {
            // The v at which the tube meets the axis, where major + minor * cos(v) = 0. With major
            // 1 and minor 2 this is acos(-0.5) = 2*pi/3, so v runs from -2*pi/3 to 2*pi/3 and
            // collapses to a point at both ends.
            const double a = AGA_acos(-t->major_radius / t->minor_radius);
            set_direction(out->v_start, out->v_end, out->v, out->v_closed_form, QSU_degenerate, QSU_degenerate,
                          {-a, a}, true);
        }
    } else {
        // Equal radii within the tolerance: the tube just touches the axis at v = -pi and v = pi,
        // so the full turn is kept but its ends are degenerate.
        set_direction(out->v_start, out->v_end, out->v, out->v_closed_form, QSU_degenerate, QSU_degenerate,
                      {-pi, pi}, true);
    }
}

// Reads the u and v intervals from the surface's data node and works them out only when an end is
// still null. The end classes are asked for afresh on each call.
void classify_b_surface(QSU_p_space_class* out, B_SURFACE_s* b)
{
    SURFACE_DATA_s* data = QSU_b_surf_init_data(b);
    // One null end is enough to recompute the whole interval, so a half-filled cache is never
    // used.
    if (data->uint.low == NULL_DOUBLE || data->uint.high == NULL_DOUBLE) {
        const interval u{QSU_b_surf_u_low(b), QSU_b_surf_u_high(b)};
        // The log call must precede the assignments below, since rollback needs the node as it was
        // before them.
        DS_log_if_old(reinterpret_cast<node*>(data));
        data->uint = u;
        // The original interval is set only while it is null, so a later refill of the working
        // interval leaves the first recorded one alone.
        if (interval_is_null(data->original_uint)) data->original_uint = u;
    }
    if (data->vint.low == NULL_DOUBLE || data->vint.high == NULL_DOUBLE) {
        const interval v{QSU_b_surf_v_low(b), QSU_b_surf_v_high(b)};
        DS_log_if_old(reinterpret_cast<node*>(data));
        data->vint = v;
        if (interval_is_null(data->original_vint)) data->original_vint = v;
    }
    set_direction(out->u_start, out->u_end, out->u, out->u_closed_form, QSU_b_surf_u_start_class(b),
                  QSU_b_surf_u_end_class(b), data->uint, false);
    set_direction(out->v_start, out->v_end, out->v, out->v_closed_form, QSU_b_surf_v_start_class(b),
                  QSU_b_surf_v_end_class(b), data->vint, false);
}

// A curve end class read as a surface end class.
int blend_u_class(int curve_class)
{
    // Curve classes 1 and 2 both fall through to bounded: an ordinary limit on the spine is a
    // plain side of the surface.
    if (curve_class == 0) return QSU_periodic;
    if (curve_class == 3) return QSU_unbounded;
    return QSU_bounded;
}

// g++ 12 takes the declared bound 0 of a limit's variable hvec array for
// the real one and warns of an access that the receive's length check (every
// limit holds hvec 0) keeps within the node.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
void classify_blended_edge(QSU_p_space_class* out, BLENDED_EDGE_s* blend)
{
    // The scope object lives until the function returns, so the spine and limit queries of both
    // branches run inside it.
    const RES_linear_scope precision(RES_session_linear());
    if (blend->start != nullptr) {
        // A blend with a start limit but no end limit uses the start limit for both ends.
        const LIMIT_s* end = blend->end != nullptr ? blend->end : blend->start;
        // Entry 10 of a limit's first hvec caches its spine parameter. If either is null, both are
        // derived again, because the two have to be placed relative to each other on a periodic
        // spine.
        if (blend->start->hvec[0][10] == NULL_DOUBLE || end->hvec[0][10] == NULL_DOUBLE)
            QSU__blend_limit_parms(blend);
        const double a = blend->start->hvec[0][10];
        const double b = end->hvec[0][10];
        // The parameters are sorted because on a spine of negative sense the start limit can carry
        // the larger one: 7 at the start and 5 at the end give the interval 5 to 7.
        set_direction(out->u_start, out->u_end, out->u, out->u_closed_form, QSU_degenerate, QSU_degenerate,
                      {a < b ? a : b, a < b ? b : a}, true);
    } else {
        // Without limits, u is the spine's own parameter, so the interval and the closed-form flag
        // are taken straight from the spine.
        QCU_p_space_class spine{};
        QCU_classify_p_space(&spine, blend->spine);
        const int c = blend_u_class(spine.start);
        set_direction(out->u_start, out->u_end, out->u, out->u_closed_form, c, c, spine.range, spine.closed_form);
        // An intersection spine that ends at a terminator collapses the
        // blend's cross-section there.
        if (type_of(blend->spine) == INTERSECTION_nt) {
            // These overrides change only the end class and keep the interval. They must follow
            // the general assignment above, which would otherwise wipe them out.
            auto* spine_curve = reinterpret_cast<INTERSECTION_s*>(blend->spine);
            if (spine_curve->start != nullptr &&
                QCU_classify_pvec_at_ends(GDS_hvecs(spine_curve->start->hvec)[0].pvec, blend->spine) == 0)
                out->u_start = QSU_degenerate;
            if (spine_curve->end != nullptr &&
                QCU_classify_pvec_at_ends(GDS_hvecs(spine_curve->end->hvec)[0].pvec, blend->spine) == 0)
                out->u_end = QSU_degenerate;
        }
    }
    // Across the blend v always runs from 0 to 1, with or without limits.
    set_direction(out->v_start, out->v_end, out->v, out->v_closed_form, QSU_bounded, QSU_bounded, {0.0, 1.0}, true);
}
#pragma GCC diagnostic pop

// The sense of a curve node ('+' for kinds without one).
char sense_of(const node* curve)
{
    // Looks the field up by name in the node's type description; a negative offset means the kind
    // has no such field. The curve must not be null, as its type is read directly.
    const int offset = DS_field_offset(DS_node_type(curve), "sense");
    return offset < 0 ? '+' : *(reinterpret_cast<const char*>(curve) + offset);
}

// A curve end class (periodic 0, bounded 1, ordinary limit 2, unbounded 3)
// read as a surface end class.
int section_class(int curve_class)
{
    if (curve_class == 0) return QSU_periodic;
    if (curve_class == 3) return QSU_unbounded;
    return QSU_bounded;
}

// The generating curve supplies u in both cases. A swept surface is then unbounded along v, while
// a spun one is a full periodic turn whose u interval may be cut short by its own start and end
// parameters.
void classify_swept_or_spun(QSU_p_space_class* out, node* surface)
{
    const bool swept = type_of(surface) == SWEPT_SURF_nt;
    node* curve = swept ? reinterpret_cast<SWEPT_SURF_s*>(surface)->section
                        : reinterpret_cast<SPUN_SURF_s*>(surface)->profile;
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, curve);
    // Along u the surface is in closed form exactly where its curve is (a
    // trimmed or offset B-curve no more than the B-curve itself).
    set_direction(out->u_start, out->u_end, out->u, out->u_closed_form, section_class(space.start),
                  section_class(space.end), space.range, space.closed_form);
    if (swept) {
        set_direction(out->v_start, out->v_end, out->v, out->v_closed_form, QSU_unbounded, QSU_unbounded,
                      {NULL_DOUBLE, NULL_DOUBLE}, true);
        return;
    }
    const auto* spun = reinterpret_cast<const SPUN_SURF_s*>(surface);
    // On a forward profile the start parameter is the low end of u; on a reversed one it is the
    // high end. Start 2 and end 5 on a forward profile, or start 5 and end 2 on a reversed one,
    // both give the interval 2 to 5.
    const bool forward = sense_of(curve) == '+';
    // A null parameter leaves that end as the profile gave it. A set one replaces both the limit
    // and the class, so even a periodic or unbounded profile gets a degenerate end here.
    if (spun->start_param != NULL_DOUBLE) {
        if (forward) {
            out->u.low = spun->start_param;
            out->u_start = QSU_degenerate;
        } else {
            out->u.high = spun->start_param;
            out->u_end = QSU_degenerate;
        }
    }
    // Handled independently of the start, so a spun surface may have one degenerate end and one
    // that still follows the profile.
    if (spun->end_param != NULL_DOUBLE) {
        if (forward) {
            out->u.high = spun->end_param;
            out->u_end = QSU_degenerate;
        } else {
            out->u.low = spun->end_param;
            out->u_start = QSU_degenerate;
        }
    }
    set_direction(out->v_start, out->v_end, out->v, out->v_closed_form, QSU_periodic, QSU_periodic,
                  {0.0, two_pi}, true);
}

// Classes from the letters of a PE or CPS surface's parameter properties:
// 'D' degenerate, 'P' periodic, any other bounded; not in closed form.
void classify_from_props(QSU_p_space_class* out, const SU_PARAM_PROPS_s* props, interval u, interval v)
{
    // Each side is read on its own, so one direction may be degenerate at one end and bounded at
    // the other.
    const auto end = [](char letter) {
        return letter == 'D' ? QSU_degenerate : letter == 'P' ? QSU_periodic : QSU_bounded;
    };
    set_direction(out->u_start, out->u_end, out->u, out->u_closed_form, end(props->u_start), end(props->u_end), u,
                  false);
    set_direction(out->v_start, out->v_end, out->v, out->v_closed_form, end(props->v_start), end(props->v_end), v,
                  false);
}

}  // namespace

// g++ 12 takes the declared bound 0 of a limit's variable hvec array for
// the real one and warns of an access that the receive's length check (every
// limit holds hvec 0) keeps within the node.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
void QSU__blend_limit_parms(BLENDED_EDGE_s* blend)
{
    LIMIT_s* start = blend->start;
    LIMIT_s* end = blend->end != nullptr ? blend->end : blend->start;
    node* spine = blend->spine;
    cvec at{};
    // The first three entries of the hvec are the limit's position. The null parameter passed with
    // it is then replaced by the parameterising call.
    QCU_set_cvec(&at, spine, {start->hvec[0][0], start->hvec[0][1], start->hvec[0][2]}, NULL_DOUBLE);
    QCU_parameterise_cvec(&at, 1);
    double t_start = at.t;
    QCU_set_cvec(&at, spine, {end->hvec[0][0], end->hvec[0][1], end->hvec[0][2]}, NULL_DOUBLE);
    QCU_parameterise_cvec(&at, 1);
    double t_end = at.t;

    // Whole periods are added only on a periodic spine, and at once, so
    // that neither a zero period nor far-apart limits can loop.
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, spine);
    // Meaningful only for a periodic spine. An open range holds null ends, which is why the class
    // is tested before this value is used.
    const double period = space.range.high - space.range.low;
    const double eps = RES_angular();
    // A null parameter must not enter the shift: adding periods would turn it into an
    // ordinary-looking number that no longer reads as null.
    if (space.start == 0 && period > 0.0 && t_start != NULL_DOUBLE && t_end != NULL_DOUBLE) {
        const char sense = sense_of(spine);
        // Forward spine: the end must lie more than the angular tolerance beyond the start. With
        // start 5, end 1 and period 6, floor(4 / 6) + 1 = 1 period is added and the end becomes 7.
        // Otherwise the start is raised past the end in the same way: start 1 and end 5 give start
        // 7.
        if (sense == '+' && !(t_end - t_start > eps))
            t_end += (std::floor((t_start + eps - t_end) / period) + 1.0) * period;
        else if (sense != '+' && !(t_start - t_end > eps))
            t_start += (std::floor((t_end + eps - t_start) / period) + 1.0) * period;
    }
    // Each limit is logged just before it is written, and only after all the spine queries are
    // done, so nothing is stored until both values are known.
    DS_log_if_old(reinterpret_cast<node*>(start));
    start->hvec[0][10] = t_start;
    DS_log_if_old(reinterpret_cast<node*>(end));
    end->hvec[0][10] = t_end;
}
#pragma GCC diagnostic pop

// Fills both directions of the result for the surface's kind. The surface is not const because
// some kinds fill caches in their nodes while being classified.
void QSU_classify_p_space(QSU_p_space_class* out, node* surface)
{
    const interval open{NULL_DOUBLE, NULL_DOUBLE};
    const interval turn{0.0, two_pi};
    switch (type_of(surface)) {
    case PLANE_nt:
        set_direction(out->u_start, out->u_end, out->u, out->u_closed_form, QSU_unbounded, QSU_unbounded, open, true);
        set_direction(out->v_start, out->v_end, out->v, out->v_closed_form, QSU_unbounded, QSU_unbounded, open, true);
        return;
    case CYLINDER_nt:
        set_direction(out->u_start, out->u_end, out->u, out->u_closed_form, QSU_periodic, QSU_periodic, turn, true);
        set_direction(out->v_start, out->v_end, out->v, out->v_closed_form, QSU_unbounded, QSU_unbounded, open, true);
        return;
    case CONE_nt: {
        const auto* c = reinterpret_cast<const CONE_s*>(surface);
        set_direction(out->u_start, out->u_end, out->u, out->u_closed_form, QSU_periodic, QSU_periodic, turn, true);
        // The low end is the apex, where the radius has shrunk to zero. A radius of 2 with a half
        // angle of 45 degrees puts it at v = -2; the other end stays open.
        set_direction(out->v_start, out->v_end, out->v, out->v_closed_form, QSU_degenerate, QSU_unbounded,
                      {-(c->radius * c->cos_half_angle / c->sin_half_angle), NULL_DOUBLE}, true);
        return;
    }
    case SPHERE_nt:
        set_direction(out->u_start, out->u_end, out->u, out->u_closed_form, QSU_periodic, QSU_periodic, turn, true);
        // Latitude runs from pole to pole, and at each pole the whole u circle collapses to one
        // point.
        set_direction(out->v_start, out->v_end, out->v, out->v_closed_form, QSU_degenerate, QSU_degenerate,
                      {-pi / 2, pi / 2}, true);
        return;
    case TORUS_nt:
        set_direction(out->u_start, out->u_end, out->u, out->u_closed_form, QSU_periodic, QSU_periodic, turn, true);
        classify_torus_v(out, reinterpret_cast<const TORUS_s*>(surface));
        return;
    case B_SURFACE_nt: classify_b_surface(out, reinterpret_cast<B_SURFACE_s*>(surface)); return;
    case BLENDED_EDGE_nt: classify_blended_edge(out, reinterpret_cast<BLENDED_EDGE_s*>(surface)); return;
    case BLEND_BOUND_nt:
    case SILH_SURF_nt:
        // The empty interval carries no information here; the class is what callers must test, as
        // the closure check does before it evaluates anything.
        set_direction(out->u_start, out->u_end, out->u, out->u_closed_form, QSU_no_parameterisation,
                      QSU_no_parameterisation, {0.0, 0.0}, true);
        set_direction(out->v_start, out->v_end, out->v, out->v_closed_form, QSU_no_parameterisation,
                      QSU_no_parameterisation, {0.0, 0.0}, true);
        return;
    case OFFSET_SURF_nt: QSU__classify_offset_p_space(out, reinterpret_cast<OFFSET_SURF_s*>(surface)); return;
    case PARASURF_nt: {
        // The four flags are taken in the order u low, u high, v low, v high.
        const QSU_side_flags sides = QSU_cps_degenerate_sides(reinterpret_cast<PARASURF_s*>(surface));
        const auto end = [](bool collapsed) { return collapsed ? QSU_degenerate : QSU_bounded; };
        set_direction(out->u_start, out->u_end, out->u, out->u_closed_form, end(sides.side[0]), end(sides.side[1]),
                      {0.0, 1.0}, true);
        set_direction(out->v_start, out->v_end, out->v, out->v_closed_form, end(sides.side[2]), end(sides.side[3]),
                      {0.0, 1.0}, true);
        return;
    }
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt: classify_swept_or_spun(out, surface); return;
    case CPS_nt: {
        auto* cps = reinterpret_cast<CPS_s*>(surface);
        // Has to come before the classification below, which reads the properties without a null
        // check.
        QSU__cps_param_props(cps);
        const BEZIER_SURF_s* b = cps->bezier;
        // The box has one unit per patch: 3 columns and 2 rows give u from 0 to 3 and v from 0 to
        // 2. A missing Bezier node or a count that is not positive gives an empty interval.
        const double cols = b != nullptr && b->col_count > 0 ? b->col_count : 0.0;
        const double rows = b != nullptr && b->row_count > 0 ? b->row_count : 0.0;
        classify_from_props(out, cps->props, {0.0, cols}, {0.0, rows});
        return;
    }
    case PE_SURF_nt: {
        auto* pe = reinterpret_cast<PE_SURF_s*>(surface);
        // The properties are computed on first use and taken from the node afterwards.
        if (pe->props == nullptr && !QSU_pe_param_props(pe))
            ERR_report(module_name, file_label, "QSU_classify_p_space", ERR_severe, 0,
                       "Properties of PE surface geometry unknown : $=node", static_cast<void*>(surface));
        classify_from_props(out, pe->props, {0.0, 1.0}, {0.0, 1.0});
        return;
    }
    default:
        // Nothing is written to the result here, so the caller keeps what it passed in; the
        // callers in this file pass a zeroed one.
        ERR_report(module_name, file_label, "QSU_classify_p_space", ERR_mild_internal, 0,
                   "received unknown surface;- $node\n", static_cast<void*>(surface));
        return;
    }
}

// ---------------------------------------------------------------------------
// Closure
// ---------------------------------------------------------------------------

namespace {

// A point-only evaluation: the point is had at status 0 and at status 3
// (the point given, the derivatives not).
bool point_evaluated(svec* s, double u, double v, node* surface)
{
    const int status = QSU_svec_at_parms(s, nullptr, 0, 0, u, v, surface, false, false);
    return status == 0 || status == 3;
}

// The point of a probe slot, evaluated on first use; false when the
// evaluation fails.
bool probe(svec& slot, double u, double v, node* surface)
{
    // A non-null surface pointer marks a slot as filled. The array must therefore start zeroed,
    // and may not be reused for another surface or other limits.
    if (slot.surface != nullptr) return true;
    return point_evaluated(&slot, u, v, surface);
}

// Returning false makes a failed evaluation count as not closed, with the report as the only sign
// of the difference.
bool probe_failed()
{
    ERR_report(module_name, file_label, "check_closure", ERR_mild_internal, 0, "QSU svec at parms probably failed");
    return false;
}

// Replaces an open end by the size bound of the model space, so that the evaluator is never handed
// the null value as a parameter.
double open_low(double x) { return x == NULL_DOUBLE ? -RES_size() : x; }
double open_high(double x) { return x == NULL_DOUBLE ? RES_size() : x; }

// Closure of the first parameter direction of `at` (u: at(a, b) = (a, b);
// v: at(a, b) = (b, a)) between the lines a = low and a = high.
template <class At>
bool lines_coincide(svec probes[4], int s_ll, int s_lh, int s_hl, int s_hh, double low, double high, double o_low,
                    double o_high, node* surface, At at)
{
    // Open ends are replaced before the midpoint is taken, because averaging a null end would give
    // a meaningless parameter. An interval open on both sides has its midpoint at 0.
    low = open_low(low);
    high = open_high(high);
    o_low = open_low(o_low);
    o_high = open_high(o_high);
    const double mid = (o_low + o_high) / 2;
    double u, v;
    at(low, o_low, u, v);
    if (!probe(probes[s_ll], u, v, surface)) return probe_failed();
    at(high, o_low, u, v);
    if (!probe(probes[s_hl], u, v, surface)) return probe_failed();
    // A mismatch at the first pair of corners settles the answer and spares the remaining
    // evaluations.
    if (!coincident(probes[s_ll].pvec, probes[s_hl].pvec)) return false;
    at(low, o_high, u, v);
    if (!probe(probes[s_lh], u, v, surface)) return probe_failed();
    at(high, o_high, u, v);
    if (!probe(probes[s_hh], u, v, surface)) return probe_failed();
    if (!coincident(probes[s_lh].pvec, probes[s_hh].pvec)) return false;
    // The midpoints catch two boundary lines that meet at both ends but bulge apart between them.
    // They stay out of the shared slots because the u and v tests take them on different lines.
    svec a{}, b{};
    at(low, mid, u, v);
    if (!point_evaluated(&a, u, v, surface)) return probe_failed();
    at(high, mid, u, v);
    if (!point_evaluated(&b, u, v, surface)) return probe_failed();
    return coincident(a.pvec, b.pvec);
}

// Picks a finite stretch to evaluate, one unit long where an end is open. A cone whose v starts at
// -2 and has no upper end is probed from -2 to -1.
interval probe_interval(int start, int end, interval range)
{
    if (start == QSU_unbounded && end == QSU_unbounded) return {0.0, 1.0};
    if (start == QSU_unbounded) return {range.high - 1.0, range.high};
    if (end == QSU_unbounded) return {range.low, range.low + 1.0};
    return range;
}

}  // namespace

// Slots: 0 (u low, v low), 1 (u low, v high), 2 (u high, v low), 3 (u high, v high).
bool check_u_closure(svec probes[4], double u_low, double u_high, double v_low, double v_high, node* surface)
{
    // Compares the side u = low with the side u = high at v low, v high and the middle of v.
    return lines_coincide(probes, 0, 1, 2, 3, u_low, u_high, v_low, v_high, surface,
                          [](double a, double b, double& u, double& v) {
                              u = a;
                              v = b;
                          });
}

bool check_v_closure(svec probes[4], double u_low, double u_high, double v_low, double v_high, node* surface)
{
    // The low and high lines are now lines of v, so slots 1 and 2 change places: the corner at v
    // low and u high is slot 2. Both tests thus agree on which corner each slot holds.
    return lines_coincide(probes, 0, 2, 1, 3, v_low, v_high, u_low, u_high, surface,
                          [](double a, double b, double& u, double& v) {
                              u = b;
                              v = a;
                          });
}

// Selection 0 tests both directions and returns 0 for both closed, 2 for u only, 5 for v only and
// 7 for neither. Selection 1 tests u, giving 1 if closed and 3 if not; selection 2 tests v, giving
// 4 or 6. The result 8 means no parameterisation or an invalid selection.
int QSU_check_closure(node* surface, int selection)
{
    interval u{}, v{};
    if (type_of(surface) == B_SURFACE_nt) {
        // A B-surface gives its limits directly, so this path neither classifies it nor touches
        // its interval cache.
        const auto* b = reinterpret_cast<const B_SURFACE_s*>(surface);
        u = {QSU_b_surf_u_low(b), QSU_b_surf_u_high(b)};
        v = {QSU_b_surf_v_low(b), QSU_b_surf_v_high(b)};
    } else {
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, surface);
        if (space.u_start == QSU_no_parameterisation || space.v_start == QSU_no_parameterisation) return 8;
        u = probe_interval(space.u_start, space.u_end, space.u);
        v = probe_interval(space.v_start, space.v_end, space.v);
    }
    // Zeroed once and shared by both tests, so with selection 0 the v test reuses the corners that
    // the u test has already evaluated.
    svec probes[4]{};
    switch (selection) {
    case 0: {
        const bool cu = check_u_closure(probes, u.low, u.high, v.low, v.high, surface);
        const bool cv = check_v_closure(probes, u.low, u.high, v.low, v.high, surface);
        return cu ? (cv ? 0 : 2) : (cv ? 5 : 7);
    }
    case 1: return check_u_closure(probes, u.low, u.high, v.low, v.high, surface) ? 1 : 3;
    case 2: return check_v_closure(probes, u.low, u.high, v.low, v.high, surface) ? 4 : 6;
    default:
        ERR_report(module_name, file_label, "QSU_check_closure", ERR_mild_internal, 0, "invalid parameter selection $d",
                   selection);
        return 8;
    }
}

// Probes only directions whose start is bounded or degenerate. Otherwise the class decides:
// periodic is closed, while unbounded or without parameterisation is not. The classes and
// intervals must already be in the record.
void QSU__closure_by_probing(QSU_p_space_info* info, node* surface)
{
    svec probes[4]{};
    if (info->u_start == QSU_bounded || info->u_start == QSU_degenerate)
        info->u_closed = check_u_closure(probes, info->u.low, info->u.high, info->v.low, info->v.high, surface);
    else
        info->u_closed = info->u_start == QSU_periodic;
    if (info->v_start == QSU_bounded || info->v_start == QSU_degenerate)
        info->v_closed = check_v_closure(probes, info->u.low, info->u.high, info->v.low, info->v.high, surface);
    else
        info->v_closed = info->v_start == QSU_periodic;
}

void QSU_p_space_data(QSU_p_space_info* out, node* surface)
{
    // Both closure flags start as false in the copied record, and cases below that return without
    // setting one rely on that.
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    *out = {space.u_start, space.u_end, space.u, space.u_closed_form, false,
            space.v_start, space.v_end, space.v, space.v_closed_form, false};
    switch (type_of(surface)) {
    case PLANE_nt:
    case CYLINDER_nt:
    case CONE_nt:
    case SPHERE_nt:
        out->u_closed = space.u_start == QSU_periodic;
        out->v_closed = space.v_start == QSU_periodic;
        return;
    case TORUS_nt: {
        const auto* t = reinterpret_cast<const TORUS_s*>(surface);
        const double d = t->major_radius - t->minor_radius;
        out->u_closed = true;
        // Closed when the tube does not cross the axis. Equal radii count as closed although v is
        // classed as degenerate, since v = -pi and v = pi are the same point; major 1 with minor 2
        // is open, as v stops short of the full turn.
        out->v_closed = d > 0.0 || std::fabs(d) <= RES_linear();
        return;
    }
    case B_SURFACE_nt: {
        const auto* b = reinterpret_cast<const B_SURFACE_s*>(surface);
        // Taken from the flags stored with the spline data, so no points are evaluated.
        out->u_closed = b->nurbs->u_closed;
        out->v_closed = b->nurbs->v_closed;
        return;
    }
    case PE_SURF_nt: return;
    case BLENDED_EDGE_nt: {
        // See classify_blended_edge for the false warning silenced here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
        auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(surface);
        // The tests run from cheapest to most specific: the class of u, then the spine itself,
        // then the positions of the two limits. With fewer than two limits on a spine that is not
        // closed, the flag stays false.
        if (space.u_start == QSU_periodic) out->u_closed = true;
        else if (space.u_start == QSU_unbounded) out->u_closed = false;
        else if (QCU_classify_curve(blend->spine) == 3) out->u_closed = true;
        else if (blend->start != nullptr && blend->end != nullptr)
            out->u_closed = coincident({blend->start->hvec[0][0], blend->start->hvec[0][1], blend->start->hvec[0][2]},
                                       {blend->end->hvec[0][0], blend->end->hvec[0][1], blend->end->hvec[0][2]});
        return;
#pragma GCC diagnostic pop
    }
    case OFFSET_SURF_nt: {
        const auto* offset = reinterpret_cast<const OFFSET_SURF_s*>(surface);
        auto closed_letter = [](char c) { return c == 'P' || c == 'C' || c == 'E'; };
        // Both ends of a direction carry its closure. The end letter is read
        // for u: a classification made without the session precision puts
        // `u_start` back to '?' for the next one to work out again, and the
        // answer it gave still stands in `u_end`.
        out->u_closed = closed_letter(offset->u_end);
        out->v_closed = closed_letter(offset->v_start);
        return;
    }
    case SWEPT_SURF_nt: {
        // An unbounded section leaves u as not closed, and v is never closed because the sweep is
        // unbounded.
        if (space.u_start == QSU_periodic) out->u_closed = true;
        else if (space.u_start != QSU_unbounded)
            out->u_closed = QCU_classify_curve(reinterpret_cast<SWEPT_SURF_s*>(surface)->section) == 3;
        return;
    }
    case SPUN_SURF_nt: {
        out->v_closed = true;
        // The profile's own closure answers only while neither end is degenerate. Once an end is,
        // the surface may use just part of the profile, so the sides of the actual u interval are
        // compared by evaluation.
        if (space.u_start == QSU_periodic) out->u_closed = true;
        else if (space.u_start == QSU_unbounded || space.u_end == QSU_unbounded) out->u_closed = false;
        else if (space.u_start != QSU_degenerate && space.u_end != QSU_degenerate)
            out->u_closed = QCU_classify_curve(reinterpret_cast<SPUN_SURF_s*>(surface)->profile) == 3;
        else
            out->u_closed = QSU_check_closure(surface, 1) == 1;
        return;
    }
    default: QSU__closure_by_probing(out, surface); return;
    }
}

// Returns 1 when neither direction is periodic and 5 when both are. With exactly one, the ends of
// the other decide: 2 for no degenerate end, 4 for one, 3 for two. A plane gives 1, a cylinder 2,
// a sphere 3, a cone 4 and a ring torus 5.
int QSU_closure_type(node* surface)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const bool u_periodic = space.u_start == QSU_periodic;
    const bool v_periodic = space.v_start == QSU_periodic;
    if (!u_periodic && !v_periodic) return 1;
    if (u_periodic && v_periodic) return 5;
    // Exactly one direction is periodic at this point, so these are the ends of the other one.
    const int start = u_periodic ? space.v_start : space.u_start;
    const int end = u_periodic ? space.v_end : space.u_end;
    const int degenerate = (start == QSU_degenerate) + (end == QSU_degenerate);
    return degenerate == 2 ? 3 : degenerate == 1 ? 4 : 2;
}
