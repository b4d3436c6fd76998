// The marching comparison of a tolerant bounded curve (the master) with a
// second piece or a surface (the slave): the master is marched from its
// start ball to its end ball, every marched point is relaxed onto the slave,
// and the next step is sized so that the two cannot part by more than the
// tolerances between two points. Also the sampled separation check and the
// relaxation onto an entity it uses.
//
// Invariants: the comparison is true only when the march reached the far
// end ball with every point on the slave; a march that stops for any other
// reason (the marcher's step cap included) is not coincident. Nothing is
// kept: the context lives for one call and the marcher owns its buffers.
#include "kernel/intersect/coi.h"

#include "kernel/base/err.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "COI";
constexpr const char* file_label = "COI_BOUNDED";


cvec cvec_of(const tol_cvec* t) { return {t->curve, t->pvec, t->t}; }

double length(vector v) { return std::sqrt(dot(v, v)); }

int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }

struct ball {
    vector centre;
    double radius;
};

// State shared by `coi__march_compare` and the callback it hands to the marcher, which receives it
// as an untyped pointer. It lives on the caller's stack, so it must not be kept beyond the march.
struct march_context {
    const tol_cvec* start;
    const tol_cvec* end;
    double mid_tol;
    // Curve mode: the slave piece; surface mode: the surface and tolerance.
    const tol_bounded_curve* slave;
    node* surface;
    double surface_tol;
    bool fall_back;
    double h;
    // Starts true and is cleared by the callback that finds a point off the slave. By itself it
    // proves nothing: it counts only once the march is known to have ended properly.
    bool result;
    bool opposite;
    // In curve mode these may be larger than the master's own end balls, because the matching
    // slave ends can be merged into them.
    ball start_ball;
    ball end_ball;
    double initial_limit;
};

// The boundary counts as inside. `grow` is extra slack: the callbacks pass half of `RES_linear` to
// detect arrival, and zero where a point is to be excused from the distance test.
bool inside(vector p, const ball& b, double grow) { return length(p - b.centre) <= grow + b.radius; }

void set_max_step(MAR_controls* controls, double step)
{
    if (controls == nullptr) return;
    // The marcher refuses a maximum below the linear tolerance.
    controls->max_step = std::max(step, RES_linear());
    // Marks the controls as altered, so it has to accompany every new `max_step`.
    controls->changed = 1;
}

// The master's unit tangent at the marched point.
bool master_tangent(vector* t, const MAR_step* step)
{
    // The march requests tangents, so the marcher's own is used when there is one. Otherwise it is
    // computed from a copy, leaving the marcher's cvec untouched.
    if (!vector_is_null(step->tangent)) {
        *t = step->tangent;
        return true;
    }
    cvec c = *step->cvec;
    return QCU_tangent(t, &c) == 0;
}

// Sizes the next step after a point has passed. It can still end the comparison, when the slave
// turns out to run against the agreed direction.
int cu_step(MAR_controls* controls, cvec* foot, const MAR_step* step, march_context* m, bool in_start_ball,
            bool spare)
{
    vector slave_tangent{};
    // Without a tangent the divergence cannot be estimated, so the march goes on with the smallest
    // step allowed instead of giving up.
    if (QCU_tangent(&slave_tangent, foot) != 0) {
        ERR_report(module_name, file_label, "cu_step", ERR_warning, 0, "Failed to compute tangent to slave curve");
        set_max_step(controls, RES_linear());
        return MAR_accept;
    }
    const double allowance = m->slave->mid_tol + m->mid_tol;
    const vector p = step->cvec->pvec;
    const double d = length(p - foot->pvec);
    vector t{};
    if (!master_tangent(&t, step)) {
        set_max_step(controls, RES_linear());
        return MAR_accept;
    }
    double s = 0.0, c = 0.0;
    MAT_cross_length_and_dot(s, c, t, slave_tangent);
    // Checked only for pieces agreed to run the same way; with `opposite` set, the sign of the
    // cosine is not looked at.
    if (c < 0.0 && !m->opposite) {
        m->result = false;
        return MAR_stop;
    }
    double l = RES_size();
    // Two lines at a small angle part by about its sine per unit of length, so the remaining
    // allowance divided by the sine is how far the march may go. With allowance 0.02, distance
    // 0.005 and sine 0.1 that is 0.15. The floor of 1.1 times the allowance, here 0.022, keeps
    // steps from shrinking to nothing as the distance nears the limit. Below the angular
    // resolution the curves count as parallel and the step is limited only by `RES_size`.
    if (s >= RES_angular()) l = std::max((allowance - d) / s, 1.1 * allowance);
    double step_length = l;
    // The first points have little behind them, so their steps are also held to a fifth of the
    // extent of the piece. Inside the start ball distances are not tested, so a step may at least
    // reach its edge: with radius 0.5 and a point 0.1 from the centre, 0.4 is allowed even if the
    // limit is 0.2.
    if (step->index <= 4) {
        step_length = std::min(l, m->initial_limit);
        if (in_start_ball && !spare) {
            const double to_boundary = m->start_ball.radius - length(p - m->start_ball.centre);
            if (to_boundary > 0.0) step_length = std::max(step_length, to_boundary);
        }
    }
    set_max_step(controls, step_length);
    return MAR_accept;
}

// Called by the marcher with the newest point in `ring[0]`. Arrival is tested first, then the
// distance to the slave, and last the next step is sized. Stopping serves both outcomes, and
// `result` tells them apart.
int march_external_cu(MAR_controls* controls, MAR_step** ring, void* data)
{
    auto* m = static_cast<march_context*>(data);
    const MAR_step* step = ring[0];
    const vector p = step->cvec->pvec;
    const int k = step->index;
    const bool in_start = inside(p, m->start_ball, m->h);
    // Arrival counts only outside the start ball; otherwise a closed piece, whose two balls
    // overlap, would finish where it began.
    if (!in_start && inside(p, m->end_ball, m->h)) {
        // Arriving within the first five points means too little was compared, so a halved step is
        // requested to get more points on the way.
        if (k < 5) return MAR_halve;
        m->result = true;
        return MAR_stop;
    }
    // The starting point is accepted without relaxation, since callers have already tested the
    // start against the slave.
    if (k == 0) return MAR_accept;
    const tol_bounded_curve* slave = m->slave;
    const cvec slave_start = cvec_of(slave->start);
    const cvec slave_end = cvec_of(slave->end);
    cvec foot{};
    int code = 0;
    if (!REL_to_bounded_curve(&foot, &code, &slave_start, &slave_end, p, REL_orthogonal, nullptr)) {
        ERR_report(module_name, file_label, "march_external_cu", ERR_warning, 0,
                   "Failed to relax from $v to $=tol_bounded_curve", p, static_cast<const void*>(slave));
        m->result = false;
        return MAR_stop;
    }
    const double allowance = slave->mid_tol + m->mid_tol;
    // No slack is added here, unlike the arrival test. Inside the start ball the end's own
    // tolerance applies, so a distance above the middle allowance is forgiven.
    const bool ball_start = inside(p, m->start_ball, 0.0);
    if (!ball_start && length(p - foot.pvec) > allowance) {
        // The relaxation may have stopped at an end of the slave piece.
        const double tol = RES_linear();
        // A foot clear of both slave ends is a true nearest point, so the excess distance is real
        // and the pieces part here.
        if (length(foot.pvec - slave_start.pvec) > tol && length(foot.pvec - slave_end.pvec) > tol) {
            m->result = false;
            return MAR_stop;
        }
        // A foot at an end may just be where the slave was cut off. The point is tried again on
        // the whole curve under the same allowance, so a master that overshoots the slave's end
        // slightly is not rejected for it.
        REL_cu_est_s estimate{};
        cvec whole{};
        int whole_code = 0;
        if (REL_est_parm_on_curve(&estimate, slave_start.curve, p) != nullptr &&
            REL_to_curve(&whole, &whole_code, REL_orthogonal, &estimate, 0) && length(p - whole.pvec) <= allowance) {
            foot = whole;
        } else {
            m->result = false;
            return MAR_stop;
        }
    }
    return cu_step(controls, &foot, step, m, ball_start, false);
}

// The fall-backs of a surface point the ordinary relaxation put too far.
bool surface_fall_back(svec* foot, vector p, march_context* m, double allowance)
{
    // Reached only after the ordinary relaxation converged on a point too far away, and only if
    // the caller asked for it. `foot` is replaced on success alone; surface types not handled here
    // are refused.
    node* surface = m->surface;
    if (type_of(surface) == B_SURFACE_nt) {
        svec in_box{};
        QCU_set_svec(&in_box, surface, p, NULL_DOUBLE, NULL_DOUBLE);
        if (REL_to_surface_in_box(&in_box) != 0) return false;
        ERR_report(module_name, file_label, "march_external_su", ERR_warning, 0, "Rayfire saved us!!!");
        *foot = in_box;
        return true;
    }
    if (type_of(surface) == SWEPT_SURF_nt &&
        type_of(reinterpret_cast<const SWEPT_SURF_s*>(surface)->section) == B_CURVE_nt) {
        // The approximate point test gets the same allowance as the march, and coercion is off.
        svec on{};
        if (!COI_pvec_surface_apprx(&on, p, surface, allowance, false)) return false;
        *foot = on;
        return true;
    }
    return false;
}

// The surface counterpart of `march_external_cu`. It has no slave ends or direction to respect, so
// it looks only at the distance to the surface and the angle to its normal.
int march_external_su(MAR_controls* controls, MAR_step** ring, void* data)
{
    auto* m = static_cast<march_context*>(data);
    const MAR_step* step = ring[0];
    const vector p = step->cvec->pvec;
    const int k = step->index;
    const bool in_start = inside(p, m->start_ball, m->h);
    if (!in_start && inside(p, m->end_ball, m->h)) {
        // Arriving on the first step requests a halving, so that at least one point in between is
        // tested. A start already in the end ball but outside the start ball is accepted, and the
        // march goes on.
        if (k == 1) return MAR_halve;
        if (k == 0) return MAR_accept;
        m->result = true;
        return MAR_stop;
    }
    if (k == 0) return MAR_accept;
    REL_su_est_s estimate{};
    svec foot{};
    int status = 0;
    const bool relaxed = REL_est_parms_on_surface(&estimate, m->surface, p, 0, NULL_DOUBLE) != nullptr &&
                         REL_to_surface(&foot, &status, REL_orthogonal, &estimate);
    const double allowance = m->surface_tol + m->mid_tol;
    // Three ways to pass: the point is in the start ball, its foot is in that ball, or the two are
    // within the allowance. Each needs a converged relaxation, so a failed one ends the march even
    // inside the ball.
    const bool near = relaxed && (inside(p, m->start_ball, 0.0) || inside(foot.pvec, m->start_ball, m->h) ||
                                  length(p - foot.pvec) <= allowance);
    if (!near && !(relaxed && m->fall_back && surface_fall_back(&foot, p, m, allowance))) {
        ERR_report(module_name, file_label, "march_external_su", ERR_warning, 0, "Failed to relax from $v to $=node", p,
                   static_cast<const node*>(m->surface));
        m->result = false;
        return MAR_stop;
    }
    vector n{};
    // A missing or zero normal, as at a degenerate point of a surface, does not refute
    // coincidence. The point has passed, so the march creeps on by the smallest step.
    if (QSU_normal(&n, &foot, true) != 0 || vector_is_null(n) || dot(n, n) == 0.0) {
        ERR_report(module_name, file_label, "march_external_su", ERR_mild_internal, 0,
                   "Failed to compute normal to surface");
        set_max_step(controls, RES_linear());
        return MAR_accept;
    }
    vector t{};
    if (!master_tangent(&t, step)) {
        set_max_step(controls, RES_linear());
        return MAR_accept;
    }
    const double nt = dot(n, t);
    // With unit vectors this product is the sine of the angle between the curve and the tangent
    // plane. Squaring avoids the sign, which depends on the side the normal points to. Below the
    // angular resolution the curve runs along the surface and no new limit is set.
    if (nt * nt <= RES_angular_squared()) return MAR_accept;
    const double grown = allowance + m->h;
    // The same rule as in `cu_step`, with half of `RES_linear` added to the allowance. An
    // allowance of 0.02 grown to 0.021, a distance of 0.006 and a product of 0.1 give 0.15, and
    // the step never falls below the grown allowance.
    set_max_step(controls, std::max((grown - length(p - foot.pvec)) / std::fabs(nt), grown));
    return MAR_accept;
}

}  // namespace

// Finds the smallest ball around two balls. The inputs are taken by value, so the outputs may be
// the very variables that were passed in; `check_separation` uses it that way.
void coi__enclosing_ball(vector* centre, double* radius, vector a, double ra, vector b, double rb)
{
    const double d = length(a - b);
    // Centres this close give no usable direction, and a zero distance would be divided by below,
    // so the larger radius is taken about the first centre.
    if (d <= RES_linear()) {
        *centre = a;
        *radius = std::max(ra, rb);
        return;
    }
    // The second ball lies within the first, for example distance 1 and radii 3 and 1. The
    // relative comparison catches balls that touch from inside but miss equality by rounding. The
    // next case is the mirror image.
    if (d + rb < ra || RES_equal_relative(d + rb, ra)) {
        *centre = a;
        *radius = ra;
        return;
    }
    if (rb > d + ra || RES_equal_relative(rb, d + ra)) {
        *centre = b;
        *radius = rb;
        return;
    }
    // Neither ball holds the other, so the result spans their outermost points on the line of
    // centres. Centres at 0 and 5 with radii 1 and 2 give the points -1 and 7, hence centre 3 and
    // radius 4.
    const vector u = (1.0 / d) * (b - a);
    const vector low = a - ra * u;
    const vector high = b + rb * u;
    *centre = 0.5 * (low + high);
    *radius = 0.5 * length(high - low);
}

// A non-null `slave` selects curve mode, otherwise `surface` is used. The tolerances of the
// master's ends must already be filled in, because they serve directly as ball radii; only a null
// `surface_tol` gets a default here.
bool coi__march_compare(const tol_cvec* start, const tol_cvec* end, double mid_tol, const tol_bounded_curve* slave,
                        node* surface, double surface_tol, bool fall_back, bool opposite, bool merge_balls)
{
    march_context m{};
    m.start = start;
    m.end = end;
    m.mid_tol = mid_tol;
    m.slave = slave;
    m.surface = surface;
    m.surface_tol = surface_tol == NULL_DOUBLE ? 0.5 * RES_linear() : surface_tol;
    m.fall_back = fall_back;
    m.h = 0.5 * RES_linear();
    // True from the outset because the marcher may reach the end by itself, without a callback
    // ever setting the result.
    m.result = true;
    m.opposite = opposite;
    // 1. The initial step limit: a fifth of the extent of the ends and the
    // inner point.
    box extent = null_box;
    MAT_box_add_point(extent, start->pvec);
    MAT_box_add_point(extent, end->pvec);
    cvec inner{};
    // The inner point matters most for a closed piece, whose ends alone give a box of no size and
    // a limit of zero. For a full circle of radius 1, the start and the opposite point are 2 apart
    // and the limit is 0.4.
    if (coi__bcurve_inner_cvec(&inner, start, end, mid_tol,
                               RES_is_within_half_precision(start->tol) && RES_is_within_half_precision(mid_tol) &&
                                   RES_is_within_half_precision(end->tol),
                               m.h))
        MAT_box_add_point(extent, inner.pvec);
    const vector diagonal{extent.x.high - extent.x.low, extent.y.high - extent.y.low, extent.z.high - extent.z.low};
    m.initial_limit = 0.2 * length(diagonal);
    // 3. The end balls.
    m.start_ball = {start->pvec, start->tol};
    m.end_ball = {end->pvec, end->tol};
    // Merging requires that the slave's ends correspond to the master's, which holds for a slave
    // cut at the feet of the other piece's ends.
    if (slave != nullptr && merge_balls) {
        // A slave end's ball lies about its centre (its point when it has
        // none), where its tolerance is known.
        const auto centre_of = [](const tol_cvec* t) { return vector_is_null(t->cntr) ? t->pvec : t->cntr; };
        // When the pieces run in opposite directions, the master's start meets the slave's end, so
        // the partners are exchanged.
        const tol_cvec* meets_start = opposite ? slave->end : slave->start;
        const tol_cvec* meets_end = opposite ? slave->start : slave->end;
        coi__enclosing_ball(&m.start_ball.centre, &m.start_ball.radius, start->pvec, start->tol,
                            centre_of(meets_start), meets_start->tol);
        coi__enclosing_ball(&m.end_ball.centre, &m.end_ball.radius, end->pvec, end->tol, centre_of(meets_end),
                            meets_end->tol);
    }
    // 4. The march.
    cvec from = cvec_of(start);
    cvec to = cvec_of(end);
    MAR_controls controls{NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, 0, 0};
    MAR_step_request request{};
    // The callbacks need the tangent to size steps and read only the newest point, so no history
    // is requested.
    request.tangent = 1;
    request.history = 0;
    request.parameter = 1;
    MAR_result result{};
    MAR_control(&result, &from, &to, &controls, nullptr, &request,
                slave != nullptr ? march_external_cu : march_external_su, &m);
    // A march that stopped short (at the step cap, or failing) compared only
    // part of the piece.
    if (result.status != MAR_stopped_at_end && result.status != MAR_stopped_by_external) return false;
    // A stop by the callback can mean arrival or a point that failed; the flag it left behind
    // decides.
    return m.result;
}

// Gives the nearest point found on a curve (kind 0), a piece (1) or a surface (2). It applies no
// tolerance: the caller measures the distance itself. On failure `out` is the null vector.
bool relax_to_entity(vector* out, vector p, const coi_entity& entity)
{
    *out = null_vector;
    switch (entity.kind) {
    case 0: {
        REL_cu_est_s estimate{};
        cvec foot{};
        int code = 0;
        if (REL_est_parm_on_curve(&estimate, entity.curve, p) == nullptr ||
            !REL_to_curve(&foot, &code, REL_orthogonal, &estimate, 0))
            return false;
        *out = foot.pvec;
        return true;
    }
    case 1: {
        const cvec s = cvec_of(entity.piece->start);
        const cvec e = cvec_of(entity.piece->end);
        cvec foot{};
        int code = 0;
        if (!REL_to_bounded_curve(&foot, &code, &s, &e, p, REL_orthogonal, nullptr)) return false;
        *out = foot.pvec;
        return true;
    }
    case 2: {
        REL_su_est_s estimate{};
        svec foot{};
        int status = 0;
        if (REL_est_parms_on_surface(&estimate, entity.surface, p, 0, NULL_DOUBLE) == nullptr ||
            !REL_to_surface(&foot, &status, REL_orthogonal, &estimate))
            return false;
        *out = foot.pvec;
        return true;
    }
    default:
        ERR_report(module_name, file_label, "relax_to_entity", ERR_mild_internal, 0, "Unrecognised entity type");
        return false;
    }
}

// The return value says whether a decision was reached, and `verdict` says what it was. A caller
// must read both, because `verdict` is also false when nothing was decided.
bool check_separation(bool* verdict, const tol_cvec* start, const tol_cvec* end, double mid_tol,
                      const coi_entity& entity)
{
    *verdict = false;
    cvec s = cvec_of(start);
    cvec e = cvec_of(end);
    const interval range = QCU_parameterise_b_curve(&s, &e);
    if (range.low == NULL_DOUBLE || range.high == NULL_DOUBLE) return false;
    // Twenty samples have nineteen gaps between them, so both ends are included: a range from 0 to
    // 38 is sampled at 0, 2, 4 and so on up to 38.
    const double step = (range.high - range.low) / 19.0;
    bool all_checked = true;
    // Below any real distance, so even a first sample lying exactly on the entity is recorded.
    double worst = -1.0;
    vector worst_point = null_vector;
    for (int i = 0; i < 20; ++i) {
        cvec at{};
        const int r = QCU_cvec_at_parm(&at, nullptr, 0, range.low + i * step, start->curve);
        if (r != 0 && r != 1) {
            ERR_report(module_name, file_label, "check_separation", ERR_warning, 0, "Failed to get pvec on bc!");
            all_checked = false;
            continue;
        }
        vector foot{};
        // A sample that cannot be relaxed is passed over but remembered, since it rules out a
        // positive decision later.
        if (!relax_to_entity(&foot, at.pvec, entity)) {
            all_checked = false;
            continue;
        }
        const double d = length(at.pvec - foot);
        if (d > worst) {
            worst = d;
            worst_point = at.pvec;
        }
    }
    const double e_tol = entity.tol == NULL_DOUBLE ? 0.5 * RES_linear() : entity.tol;
    // Tested before `all_checked`, because one sample too far away decides the matter even if
    // others could not be measured.
    if (worst > mid_tol + e_tol) {
        if (entity.kind == 1) {
            // The worst point is excused inside either end ball of the entity,
            // each merged with the piece's end ball it overlaps.
            const tol_cvec* ends[2] = {entity.piece->start, entity.piece->end};
            const tol_cvec* own[2] = {start, end};
            for (int i = 0; i < 2; ++i) {
                ball b{ends[i]->cntr, ends[i]->tol};
                // The balls are merged only if they touch or overlap; merging distant ones would
                // excuse the whole stretch between them.
                if (length(b.centre - own[i]->cntr) <= b.radius + own[i]->tol)
                    coi__enclosing_ball(&b.centre, &b.radius, b.centre, b.radius, own[i]->cntr, own[i]->tol);
                if (inside(worst_point, b, 0.0)) *verdict = true;
            }
        }
        return true;
    }
    // Every measured sample was close enough, but with some unmeasured that does not prove
    // coincidence, so the check stays undecided.
    if (!all_checked) return false;
    *verdict = true;
    return true;
}
