// QTP_ORDER_GEOMETRY: where a reference curve piece M leaves a common point
// among other pieces leaving it, counterclockwise about a surface normal.
//
// Every piece carries a current state (a point on it, its tangent and its
// angular position about the normal). Pieces that leave the point
// tangentially are stepped outwards to a radius where they are angularly
// distinct; a bisection of the cyclic list of pieces asks how M stands to
// a pair; each attempt grows the radius by 3.01, and the last attempt
// marches M point by point. Invariants: the pieces keep their last states,
// order states, end relations and earliest parameters for the caller; the
// last-resort relation puts back the three current states it found, and
// deletes its flipped copy of M's curve, on every way out.
#include "kernel/check/qtp.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {

constexpr const char* module_name = "QTP";
constexpr const char* file_label = "QTP_ORDER_GEOMETRY";

constexpr double two_pi = 2 * std::numbers::pi;
constexpr double pi = std::numbers::pi;
constexpr double growth = 3.01;
// Difference components smaller than this count as exactly zero, so rounding noise does not enter
// the squared lengths.
constexpr double snap = 1e-18;
// Stands for "no index yet" in markers and pair bounds. Zero would not do, since 0 is a valid
// piece index.
constexpr int unset = -32764;
// The first five attempts use the plain relation and the sixth uses the march. With r0 = 1 the
// nominal radii run 1, 3.01, 9.06 and so on up to about 247 at the sixth.
constexpr int attempts = 6;

// g = 3.01^0.25, set by the module start.
double inner_growth = 1.317169373045755;
// The one-byte flag kept beside g; cleared by the module start, read by
// `QTP__order_flag`, consulted by nothing in the ordering.
unsigned char order_flag = 0;

double angular() { return RES_angular(); }
// The session linear precision, not the thread's own `RES_linear`.
double session_precision() { return RES_session_linear(); }

bool is_null(double v) { return v == NULL_DOUBLE; }
// One null component is enough to make the whole vector null.
bool is_null(vector v) { return v.x == NULL_DOUBLE || v.y == NULL_DOUBLE || v.z == NULL_DOUBLE; }

vector snapped_difference(vector a, vector b)
{
    vector d = a - b;
    if (std::fabs(d.x) < snap) d.x = 0;
    if (std::fabs(d.y) < snap) d.y = 0;
    if (std::fabs(d.z) < snap) d.z = 0;
    return d;
}

// A null vector is within no distance of anything. The bound itself counts as within, and squares
// are compared so that no root is needed.
bool within(vector a, vector b, double t)
{
    if (is_null(a) || is_null(b)) return false;
    const vector d = snapped_difference(a, b);
    return dot(d, d) <= t * t;
}

double distance(vector a, vector b) { return std::sqrt(dot(a - b, a - b)); }

constexpr cvec null_cvec{nullptr, null_vector, NULL_DOUBLE};

// A blank state: the null point marks it as holding nothing, and the in-plane distance of 0 makes
// `QTP__positions_overlap` report an overlap with any other position.
QTP_order_state scratch_state()
{
    QTP_order_state s{};
    s.point = null_cvec;
    s.tangent = null_vector;
    s.position = {5e-12, 5e-9, 0, 1, 0, 0};
    s.ended = 0;
    return s;
}

// The one-character sense of a curve or surface node.
char sense_of(node* geometry)
{
    const int offset = DS_field_offset(DS_node_type(geometry), "sense");
    return *(reinterpret_cast<const char*>(geometry) + offset);
}

// Whether the piece runs with its curve.
bool forward(const QTP_order_item& k)
{
    // Equal senses mean the parameter grows along the piece, so a '-' piece on a '-' curve also
    // counts as forward. A missing curve is taken as '+'.
    const char curve_sense = k.end_a.curve != nullptr ? sense_of(k.end_a.curve) : '+';
    return k.sense == curve_sense;
}

// The ends a and b are stored independently of the piece's sense. The near end is the one at the
// common point: a for '+', b for '-'. The radii below follow the same choice.
const cvec& near_end(const QTP_order_item& k) { return k.sense == '+' ? k.end_a : k.end_b; }
const cvec& far_end(const QTP_order_item& k) { return k.sense == '+' ? k.end_b : k.end_a; }
double near_radius(const QTP_order_item& k) { return k.sense == '+' ? k.radius_a : k.radius_b; }
double far_radius(const QTP_order_item& k) { return k.sense == '+' ? k.radius_b : k.radius_a; }

// The handed tangent at the near end: backward along the curve for '-',
// so along the piece's direction either way.
vector start_tangent(QTP_order_item& k)
{
    vector t = null_vector;
    cvec at = near_end(k);
    if (QCU_handed_tangent(&t, &at, k.sense == '+') != 0) return null_vector;
    return t;
}

// The tolerance radius of the piece at a point.
double QTP__end_radius_at(const QTP_order_item& k, vector p)
{
    // End a is tested first, so a point inside the balls of both ends gets the radius of a. Half
    // the session precision is added as slack.
    const double h = session_precision() / 2;
    if (within(p, k.end_a.pvec, h + k.radius_a)) return k.radius_a;
    if (within(p, k.end_b.pvec, h + k.radius_b)) return k.radius_b;
    return k.radius_default;
}

// The angular position of P about the basis; false on the normal axis.
bool QTP__angular_position(QTP_order_position* out, vector p, double b, const QTP_order_basis& basis)
{
    const vector d = p - basis.origin;
    const double y = dot(d, basis.y_axis);
    const double x = dot(d, basis.x_axis);
    // On the normal axis there is no direction to measure. The half-width of a full turn makes
    // this position overlap every other, and the distance is left at 0.
    if (std::fabs(y) <= RES_linear() && std::fabs(x) <= RES_linear()) {
        *out = {two_pi, b, y, x, 0, 0};
        return false;
    }
    const double t = std::sqrt(x * x + y * y);
    double angle = std::atan2(y / t, x / t) - basis.angle_offset;
    while (angle < 0) angle += two_pi;
    while (angle >= two_pi) angle -= two_pi;
    // The half-width is the angle that a ball of radius b covers as seen from the axis at distance
    // t: b = 1 and t = 2 give asin(0.5), about 0.524. When the ball reaches over the axis any
    // direction is possible, hence the full turn.
    const double half = t < b ? two_pi : AGA_asin(b / t);
    *out = {half, b, y / t, x / t, angle, t};
    return true;
}

}  // namespace

// The turn from p to q, counterclockwise, in the range from just above the angular precision to a
// full turn plus that precision. Equal angles therefore give a full turn and not 0; from 3 to 1
// the difference of -2 becomes about 4.283.
double QTP__ccw_angle(const QTP_order_position& p, const QTP_order_position& q)
{
    const double a = angular();
    double d = q.angle - p.angle;
    while (d > two_pi && d - two_pi > a) d -= two_pi;
    while (d <= a) d += two_pi;
    return d;
}

// The shorter turn from p to q, above -pi and up to pi. For p at 0.1 and q at 6.2 the difference
// of 6.1 is brought down to about -0.183, so angles on both sides of the zero direction compare as
// neighbours.
double QTP__signed_angle(const QTP_order_position& p, const QTP_order_position& q)
{
    const double a = angular();
    double d = q.angle - p.angle;
    while (d > pi) d -= two_pi;
    while (d <= -pi) d += two_pi;
    // -pi and +pi are one direction: within the precision of either, +pi.
    if (d <= -pi + a || d >= pi - a) d = pi;
    return d;
}

// Returns 0 for separated and 2 for overlapping. With half-widths of 0.1 and 0.2, angles 1.0 and
// 1.25 overlap because the gap 0.25 is below 0.3, while 1.0 and 1.5 are apart.
int QTP__positions_overlap(const QTP_order_position& p, const QTP_order_position& q, const QTP_order_params& params)
{
    const double dp = is_null(p.distance) ? 0 : p.distance;
    const double dq = is_null(q.distance) ? 0 : q.distance;
    // Closer to the axis than half the safe step, angles say nothing reliable, so such a position
    // overlaps whatever its angle. A null distance counts as 0 and ends up here too.
    if (std::min(dp, dq) <= params.r0 / 2) return 2;
    // Separated only when the gap beyond the half-widths is more than the
    // angular precision; a gap of exactly the precision still overlaps.
    if (std::fabs(QTP__signed_angle(p, q)) - (p.half_width + q.half_width) > angular()) return 0;
    return 2;
}

// Joins two results of `QTP__item_relation`, with i as the row and j as the column. 2, 3 and 4
// mean that M coincides with i, with j, or with both; 6, 7 and 8 mean that i, j, or both are still
// undecided; 9 is no answer. The pair (0, 0) also gives 9, because two distinct pieces need an
// angular comparison, which `QTP__pair_relation` makes itself.
int QTP__combine_relations(int relation_i, int relation_j)
{
    static constexpr int table[3][3] = {{9, 3, 7}, {2, 4, 7}, {6, 6, 8}};
    if (relation_i < 0 || relation_i > 2 || relation_j < 0 || relation_j > 2) return 9;
    return table[relation_i][relation_j];
}

// Joins the undecided parts of two neighbouring halves into one range. Normally that is the span
// from the first start to the last end: {2, 3} and {5, 6} give {2, 6}.
QTP_order_pair QTP__merge_pairs(QTP_order_pair p1, QTP_order_pair p2, QTP_order_pair range, int n)
{
    // When the halves cover a full lap and the decided gap lies between them, going round through
    // the seam is shorter: with n = 8 and range {0, 8}, the parts {0, 1} and {7, 8} give {7, 9}.
    // Indices may thus reach n or more, and users must reduce them modulo n.
    if (n >= range.last - range.first && range.first >= p1.first && p2.last >= range.last && p1.last < p2.first)
        return {p2.first, n + p1.last};
    return {p1.first, p2.last};
}

void QTP__init_ordering()
{
    inner_growth = AGA_exponent(growth, 0.25);
    order_flag = 0;
}

void QTP__order_work_shrink(QTP_order_work& work)
{
    // The four arrays are either all inner or all allocated, so comparing one pointer decides for
    // all. Pointing back to the inner arrays afterwards makes a second call harmless.
    if (work.a != work.inner_a) {
        DS_free(work.a);
        DS_free(work.b);
        DS_free(work.c);
        DS_free(work.d);
    }
    work.a = work.inner_a;
    work.b = work.inner_b;
    work.c = work.inner_c;
    work.d = work.inner_d;
    work.capacity = QTP_order_work::inner;
    work.count = 0;
}

// Replaces the arrays by new ones of n entries. Earlier contents are dropped, not carried over,
// and a count of zero or less leaves the work as it is.
void QTP__order_work_enlarge(QTP_order_work& work, int n)
{
    if (n <= 0) return;
    // Must come before the new pointers are stored, since it frees arrays from an earlier
    // enlargement that would otherwise be lost.
    QTP__order_work_shrink(work);
    const auto ints = [n](int value) {
        auto* p = static_cast<int*>(DS_alloc(static_cast<int>(sizeof(int)) * n, 2, nullptr));
        std::fill(p, p + n, value);
        return p;
    };
    work.a = ints(0);
    work.b = ints(4);
    work.c = ints(0);
    work.d = static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * n, 2, nullptr));
    std::fill(work.d, work.d + n, NULL_DOUBLE);
    work.capacity = n;
    work.count = 0;
}

double QTP__order_growth() { return inner_growth; }
bool QTP__order_flag() { return order_flag != 0; }

namespace {

// --- Moving along a piece ---

node* as_node(void* p) { return static_cast<node*>(p); }

// The point of a silhouette curve at the distance of the estimate from the
// origin: the common point of the sphere of that radius, the silhouette's
// surface and its silhouette surface. The two surfaces made here are
// deleted on every way out.
bool point_on_silhouette(cvec* result, node* curve, const QTP_order_params& params, vector estimate)
{
    // The cast holds only for a node of silhouette type, which the caller has tested.
    auto* silhouette = reinterpret_cast<SILHOUETTE_s*>(curve);
    struct made_surfaces {
        node* sphere = nullptr;
        node* silh = nullptr;
        ~made_surfaces()
        {
            if (sphere != nullptr) GDS_delete_node(sphere);
            if (silh != nullptr) GDS_delete_node(silh);
        }
    } made;
    made.sphere = as_node(GDS_create_sphere(params.basis.origin, distance(estimate, params.basis.origin), '+',
                                            DS_temporary, null_vector, null_vector));
    made.silh = as_node(GDS_create_silh_surf(silhouette->surface,
                                             GDS_view{silhouette->from_infinity != 0, silhouette->eye}, '+',
                                             DS_temporary));
    if (made.sphere == nullptr || made.silh == nullptr) return false;
    // All three surface estimates start from the same point in space, so the solver looks for the
    // common point near the estimate and not for another crossing of the three surfaces.
    REL_su_est_s estimates[3]{};
    REL_est_parms_on_surface(&estimates[0], made.sphere, estimate, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&estimates[1], silhouette->surface, estimate, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&estimates[2], made.silh, estimate, 0, NULL_DOUBLE);
    svec a{}, b{}, c{};
    int status = 0;
    if (!REL_to_three_surfaces(&a, &b, &c, &status, estimates, 0)) return false;
    // The solver yields surface parameters only, so the curve parameter is set null here and then
    // derived from the point.
    QCU_set_cvec(result, curve, a.pvec, NULL_DOUBLE);
    QCU_parameterise_cvec(result, 0);
    return true;
}

// Moves the estimate onto the piece: 0 on the bounded piece, 2 at or past
// its far end, 3 at or before its near end (the result then that end), 5
// failure.
int QTP__move_point_onto_item(cvec* result, QTP_order_item& k, const QTP_order_params& params, vector estimate,
                              const cvec* current)
{
    node* const curve = near_end(k).curve;
    if (curve == nullptr) return 5;
    cvec found{};
    if (k.curve_type == SILHOUETTE_nt) {
        if (!point_on_silhouette(&found, curve, params, estimate)) return 5;
    } else {
        // With a current point the search starts from it, offset by the wanted move, which keeps
        // it on the same stretch of the curve. Without one the whole curve is searched.
        REL_cu_est_s record{};
        REL_cu_est_s* est = current != nullptr && current->curve != nullptr
                                ? REL_est_parm_near_cvec(&record, current, estimate - current->pvec)
                                : REL_est_parm_on_curve(&record, curve, estimate);
        if (est == nullptr) return 5;
        int code = 0;
        if (!REL_to_curve(&found, &code, REL_orthogonal, est, 0)) return 5;
        QCU_parameterise_cvec(&found, 0);
    }
    *result = found;
    const double lin = RES_linear();
    // The far end is tested before the near end, so if both lie within the linear precision of the
    // point, the piece counts as ended. Only within that precision is the result replaced by the
    // stored end; farther out it stays the foot on the curve.
    if (within(found.pvec, far_end(k).pvec, lin)) {
        *result = far_end(k);
        return 2;
    }
    if (within(found.pvec, near_end(k).pvec, lin)) {
        *result = near_end(k);
        return 3;
    }
    // From here on the point is known to be off the bounded piece, or the piece lacks a bound, and
    // the parameters decide which end it belongs to.
    if (k.start != nullptr && k.end != nullptr && QCU_cvec_outside_bcurve(&found, k.start, k.end) == 0) return 0;
    const double t = found.t, ta = k.end_a.t, tb = k.end_b.t;
    const bool fwd = forward(k);
    if (k.periodic) {
        // For a forward piece this is the case ta < tb, where the part outside the piece runs
        // across the period's seam, so both gaps are wrapped before they are compared. With period
        // 6, ta = 1 and tb = 4, t = 5 has gaps of 2 to a and 1 to b, giving 2; t = 0.5 has gaps of
        // 0.5 and 2.5, giving 3.
        if (fwd != (ta > tb)) {
            double h = ta - t, j = t - tb;
            if (fwd) {
                if (h < 0) h += k.period;
                if (j < 0) j += k.period;
            } else {
                if (h > 0) h -= k.period;
                if (j > 0) j -= k.period;
            }
            j = std::fabs(j);
            return j <= std::fabs(h) ? 2 : 3;
        }
        // Here a forward piece itself crosses the seam and the outside part does not, so plain
        // differences do. With ta = 5 and tb = 1, t = 2 is 3 from a and 1 from b, giving 2.
        return ta - t >= t - tb ? 2 : 3;
    }
    // Because the point is already outside, one comparison with tb tells the side: a forward piece
    // is past its far end when t > tb, a backward one when t is below it.
    return fwd == (t > tb) ? 2 : 3;
}

// Fills the state from a point on the piece. Returns 2 when the piece has ended, otherwise 5 when
// no angular position exists, 4 when there is no tangent, and 0 when all is set.
int QTP__set_item_state(QTP_order_state& state, QTP_order_item& k, const cvec& c, const QTP_order_params& params,
                        bool force)
{
    const double b = QTP__end_radius_at(k, c.pvec);
    // Without force, a point still inside the joint tolerance of the common point is refused, and
    // the state stays untouched. The later result 5, for a point on the normal axis, comes after
    // the state has been written.
    if (!force && within(c.pvec, params.basis.origin, params.basis.centre_tolerance + b)) return 5;
    int result = 0;
    state.point = c;
    vector t = null_vector;
    cvec at = c;
    if (QCU_tangent(&t, &at) == 0 && !is_null(t)) {
        // Turned so that the tangent points away from the near end along the piece, whichever way
        // the curve runs.
        state.tangent = k.sense == '+' ? t : -1.0 * t;
    } else {
        state.tangent = null_vector;
        result = 4;
    }
    if (!QTP__angular_position(&state.position, c.pvec, b, params.basis)) result = 5;
    state.ended = within(c.pvec, far_end(k).pvec, session_precision() / 2 + far_radius(k)) ? 1 : 0;
    // Having ended takes precedence over a missing tangent or position, so callers learn of the
    // end even when the state is incomplete.
    return state.ended ? 2 : result;
}

// Moves the piece's current state to about the in-plane distance params.r by a step along its
// tangent. Returns 1 when no step was needed, 5 on failure, 4 when an inner point has no tangent,
// and otherwise the result of the move.
int QTP__step_item_to_radius(QTP_order_item& k, const QTP_order_params& params, bool force, const vector* target)
{
    QTP_order_state& s = k.current;
    const double r = params.r;
    const double in_plane = is_null(s.position.distance) ? 0 : s.position.distance;
    const double d = r - in_plane;
    // Any distance within a factor of about 1.317 of the radius is good enough; for r = 1 that is
    // 0.759 to 1.317. An ended piece stays at its end, as there is nothing farther out to step to.
    if (!force && ((in_plane > r / inner_growth && in_plane < inner_growth * r) || s.ended)) return 1;
    vector point = target != nullptr ? *target : (!is_null(s.point.pvec) ? s.point.pvec : params.basis.origin);
    vector tangent = s.tangent;
    // Without a tangent the step goes straight away from the common point. At the point itself
    // there is no such direction, and the zero vector leaves the estimate where it was.
    if (is_null(tangent)) {
        const vector away = point - params.basis.origin;
        const double l = std::sqrt(dot(away, away));
        tangent = l > 0 ? (1.0 / l) * away : vector{0, 0, 0};
    }
    // A step no longer than the tolerance radius at the current point could not be told from
    // standing still.
    if (!force && std::fabs(d) <= s.position.radius) return 1;
    // d is negative when the piece is already too far out, so the step may also lead back inwards.
    const vector estimate = point + d * tangent;
    cvec found{};
    const cvec* current = s.point.curve != nullptr ? &s.point : nullptr;
    const int moved = QTP__move_point_onto_item(&found, k, params, estimate, current);
    if (moved == 5) return 5;
    const int state = QTP__set_item_state(s, k, found, params, force);
    if (state == 4 && moved == 0) return 4;
    if (state == 5) return 5;
    return moved;
}

int QTP__prepare_item(QTP_order_item& k, QTP_order_params& params)
{
    // Every piece has to start at the same radius r0, whatever radius an earlier use left in the
    // parameters.
    if (std::fabs(params.r - params.r0) > RES_linear()) params.r = params.r0;
    k.current.point = near_end(k);
    k.current.tangent = start_tangent(k);
    // At the common point every direction is possible, hence the full-turn half-width, and the
    // distance of 0 makes the first step the whole of r0.
    k.current.position = {two_pi, near_radius(k), 0, 1, 0, 0};
    k.current.ended = 0;
    k.snapshot = scratch_state();
    const vector origin = params.basis.origin;
    // Forced, because the piece must leave the common point even where the usual tests would leave
    // it there. The step is measured from the common point itself and not from the near end, which
    // may lie off it by a tolerance.
    return QTP__step_item_to_radius(k, params, true, &origin);
}

// --- The basis and the safe step ---

int QTP__compute_basis(QTP_order_basis* basis, svec* at, double centre_tolerance, char sign, QTP_order_item& m,
                       QTP_order_item* pieces, int count)
{
    vector n = null_vector;
    const int normal = QSU_normal(&n, at, true);
    if (normal != 0 || is_null(n)) {
        vector pseudo = null_vector;
        if (QSU_pseudo_normal(&pseudo, at)) {
            n = pseudo;
        } else {
            const int type = at->surface != nullptr ? DS_node_type(at->surface) : 0;
            if (type == TORUS_nt || type == SPUN_SURF_nt) {
                // On these surfaces the direction in which M leaves serves as the normal, reversed
                // for a '-' surface. That only works if no piece leaves against it, so each start
                // tangent is checked.
                n = start_tangent(m);
                if (is_null(n)) return 2;
                if (sense_of(at->surface) == '-') n = -1.0 * n;
                for (int i = 0; i < count; ++i) {
                    const vector t = start_tangent(pieces[i]);
                    if (is_null(t)) return 2;
                    if (dot(t, n) < -RES_linear()) return 1;
                }
            } else if (normal == 1 && !is_null(n)) {
                ERR_report(module_name, file_label, "QTP__compute_basis", ERR_warning, 0,
                           "QSU_pseudo_normal failed. Using singular normal");
            } else {
                return 2;
            }
        }
    }
    basis->origin = at->pvec;
    basis->centre_tolerance = centre_tolerance;
    // A sign of '-' reverses the normal and with it the sense of counterclockwise for the whole
    // ordering.
    basis->normal = sign == '+' ? n : -1.0 * n;
    basis->y_axis = MAT_perpendicular(basis->normal);
    // The order of the cross product makes x, y and normal right-handed: y = (0, 1, 0) and normal
    // = (0, 0, 1) give x = (1, 0, 0). Swapping the operands would turn every angle clockwise.
    basis->x_axis = MAT_normalise(cross(basis->y_axis, basis->normal));
    basis->angle_offset = 0;
    return 0;
}

// The smallest radius at which this piece can be judged: at least ten linear precisions, the gap
// between the common point and the near end, and the tolerance radii of both together.
double QTP__minimum_safe_step_for(QTP_order_item& k, const QTP_order_basis& basis)
{
    const vector origin = basis.origin;
    double f = std::max(10 * RES_linear(), distance(origin, near_end(k).pvec));
    if (k.curve_type == INTERSECTION_nt && near_end(k).curve != nullptr) {
        auto* curve = reinterpret_cast<INTERSECTION_s*>(near_end(k).curve);
        // A limit of type 'T' that lies within tolerance of the common point pushes the radius out
        // to its own distance, so that the first step gets past it. Both limits are looked at, as
        // either may be at the near end.
        for (LIMIT_s* limit : {curve->start, curve->end}) {
            if (limit == nullptr || limit->type != 'T') continue;
            const vector p = GDS_hvecs(limit->hvec)[0].pvec;
            const double reach = QTP__end_radius_at(k, p) + basis.centre_tolerance;
            if (within(p, origin, reach)) f = std::max(f, distance(p, origin));
        }
        // Only a warning; the large radius is still used.
        if (f > 0.001)
            ERR_report(module_name, file_label, "QTP__minimum_safe_step_for", ERR_warning, 0,
                       "Probably fudging a second-order terminator\nSafe radius is $f\n", f);
    }
    return std::max(f, near_radius(k) + basis.centre_tolerance);
}

// The largest of the single radii is taken for all, because angular positions are compared with
// each piece at about the same distance.
double QTP__minimum_safe_step(QTP_order_item& m, QTP_order_item* pieces, int count, const QTP_order_basis& basis)
{
    double r0 = std::max(10 * RES_linear(), basis.centre_tolerance);
    r0 = std::max(r0, QTP__minimum_safe_step_for(m, basis));
    for (int i = 0; i < count; ++i) r0 = std::max(r0, QTP__minimum_safe_step_for(pieces[i], basis));
    return r0;
}

// --- Relations of M to pieces and pairs ---

int QTP__step_three_to_radius(QTP_order_item& i, QTP_order_item& j, QTP_order_item& m, const QTP_order_params& params)
{
    // Works on a copy, so the widening done here does not change the caller's radius.
    QTP_order_params local = params;
    // The tries use r, 1.317 r, 1.735 r and 2.285 r, which fill the gap up to the next attempt at
    // 3.01 r. All three are stepped in each try, so that they stay at one radius; those already
    // near enough do not move.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int ri = QTP__step_item_to_radius(i, local, false, nullptr);
        const int rj = QTP__step_item_to_radius(j, local, false, nullptr);
        const int rm = QTP__step_item_to_radius(m, local, false, nullptr);
        // Only the result for M is handed back; callers compare it with 5 and read the rest from
        // the states.
        if (ri != 5 && rj != 5 && rm != 5) return rm;
        local.r *= inner_growth;
    }
    return 5;
}

// The foot of a point on piece a as a fresh state: the move's result.
int QTP__foot_state(QTP_order_state* foot, QTP_order_item& a, vector point, const QTP_order_params& params)
{
    *foot = scratch_state();
    cvec found{};
    // The current state of a is only the starting point of the search and is not changed; the foot
    // goes into a separate state.
    const cvec* current = a.current.point.curve != nullptr ? &a.current.point : nullptr;
    const int moved = QTP__move_point_onto_item(&found, a, params, point, current);
    if (moved == 5) return 5;
    QTP__set_item_state(*foot, a, found, params, true);
    return moved;
}

// Whether q lies farther along the piece than p by more than the angular precision. On a backward
// piece smaller parameters are farther on, so p = 2 and q = 1 is ahead.
bool QTP__parameter_ahead(double p, double q, const QTP_order_item& k)
{
    const double d = forward(k) ? 1.0 : -1.0;
    return d * (q - p) > angular();
}

bool QTP__snapshot_due(const QTP_order_state& current, const QTP_order_state& snapshot, const QTP_order_item& k,
                       const QTP_order_params& params)
{
    // The snapshot keeps the earliest state at which the piece was distinct from M: it is replaced
    // only by one nearer the start, but not by one so close to the common point that its angle
    // means nothing.
    const double in_plane = is_null(current.position.distance) ? 0 : current.position.distance;
    return in_plane > params.r0 / 2 && QTP__parameter_ahead(current.point.t, snapshot.point.t, k);
}

bool QTP__point_on_bounded_piece(vector p, QTP_order_item& k, double d)
{
    // The ends are tried first with their own radii, which may be larger than the default radius
    // used along the curve. A piece lacking a bound can match only at the end it has.
    if (k.start != nullptr && within(p, k.start->pvec, d + k.radius_a)) return true;
    if (k.end != nullptr && within(p, k.end->pvec, d + k.radius_b)) return true;
    cvec on{};
    if (near_end(k).curve == nullptr || !COI_pvec_curve_apprx(&on, p, near_end(k).curve, d + k.radius_default, true))
        return false;
    return k.start != nullptr && k.end != nullptr && QCU_cvec_outside_bcurve(&on, k.start, k.end) == 0;
}

// Compares the far ends: 4 when not both pieces stand at theirs, 2 when the two ends meet, 1 when
// the end of M lies on a, and 0 otherwise.
int QTP__end_relation(QTP_order_item& a, QTP_order_item& m)
{
    const auto at_far_end = [](QTP_order_item& k) {
        return k.current.ended && within(k.current.point.pvec, far_end(k).pvec, k.radius_default + far_radius(k));
    };
    if (!at_far_end(a) || !at_far_end(m)) return 4;
    if (within(a.current.point.pvec, m.current.point.pvec, far_radius(m) + far_radius(a))) return 2;
    return QTP__point_on_bounded_piece(m.current.point.pvec, a, far_radius(m)) ? 1 : 0;
}

// Returns 0 when a and M are distinct, 1 when they coincide up to where one of them ends, and 2
// when they overlap but both go on, so that a larger radius may still part them. It also updates
// the order state, snapshot and earliest parameter of a, which outlive the call.
int QTP__item_relation(QTP_order_item& a, QTP_order_item& m, const QTP_order_params& params)
{
    const auto coincident = [&] { return a.current.ended || m.current.ended ? 1 : 2; };
    int relation = 0;
    if (QTP__positions_overlap(m.current.position, a.current.position, params) != 0) {
        relation = coincident();
    } else {
        QTP_order_state foot{};
        // Different angles need not mean different curves, as a and M may stand at different
        // distances. So the point of M is dropped onto a, and then that of a onto M, and a foot
        // within both tolerances counts as coincident.
        if (QTP__foot_state(&foot, a, m.current.point.pvec, params) != 5 &&
            QTP__positions_overlap(foot.position, a.current.position, params) != 0 &&
            within(foot.point.pvec, m.current.point.pvec, foot.position.radius + m.current.position.radius)) {
            relation = coincident();
        } else if (QTP__foot_state(&foot, m, a.current.point.pvec, params) != 5 &&
                   QTP__positions_overlap(foot.position, m.current.position, params) != 0 &&
                   within(foot.point.pvec, a.current.point.pvec, foot.position.radius + a.current.position.radius)) {
            relation = coincident();
        }
    }
    // Once a piece has been found distinct it keeps that order state; later overlaps are returned
    // but not recorded.
    if (a.order_state == 0) {
        if (QTP__snapshot_due(a.current, a.snapshot, a, params)) a.snapshot = a.current;
        return relation;
    }
    if (relation != 0) {
        // The first settled coincidence: it records who ended first, 0 if only a has, 1 if only M
        // has, and for both the comparison of the far ends.
        if (a.order_state == 2 && relation == 1) {
            if (!m.current.ended) a.end_relation = 0;
            else if (!a.current.ended) a.end_relation = 1;
            else a.end_relation = QTP__end_relation(a, m);
            a.earliest_parameter = m.current.point.t;
            a.order_state = 1;
            return 1;
        }
        // The parameter moves only back towards the start of M, so it holds the earliest place at
        // which the overlap was seen.
        if (!QTP__parameter_ahead(a.earliest_parameter, m.current.point.t, m)) a.earliest_parameter = m.current.point.t;
        return relation;
    }
    // Reached from undecided and from coincident alike: one clear separation is enough to make the
    // piece distinct.
    a.order_state = 0;
    a.snapshot = a.current;
    return 0;
}

int QTP__pair_relation(QTP_order_item& i, QTP_order_item& j, QTP_order_item& m, const QTP_order_params& params)
{
    const int ri = QTP__item_relation(i, m, params);
    // Both bounds are the same piece when the range is a whole lap or there is only one piece. The
    // single relation is mapped to the pair codes: distinct to 0, coincident to 4, undecided to 8.
    if (&i == &j) return ri == 0 ? 0 : ri == 1 ? 4 : 8;
    const int rj = QTP__item_relation(j, m, params);
    if (ri != 0 || rj != 0) return QTP__combine_relations(ri, rj);
    // If i and j cannot be told apart, there is no sector between them in which to place M.
    if (QTP__positions_overlap(i.current.position, j.current.position, params) != 0) return 8;
    const double alpha = QTP__ccw_angle(i.current.position, j.current.position);
    const double beta = QTP__ccw_angle(i.current.position, m.current.position);
    // Turning counterclockwise from i, M lies inside the pair if it is met before j. With i at 0
    // and j at 2, M at 1 gives 0 and M at 3 gives 1.
    return alpha <= beta ? 1 : 0;
}


}  // namespace

int QTP__relation_to_pair(QTP_order_item& i, QTP_order_item& j, QTP_order_item& m, const QTP_order_params& params)
{
    if (QTP__step_three_to_radius(i, j, m, params) == 5) return 9;
    return QTP__pair_relation(i, j, m, params);
}

namespace {

// --- The last resort: marching M ---

bool QTP__beyond_snapshot(vector p, const QTP_order_item& k, const QTP_order_params& params)
{
    // Applies only to a piece already known to be distinct from M, at points farther out than
    // where that was seen.
    return k.order_state == 0 && !is_null(k.snapshot.point.pvec) &&
           distance(p, params.basis.origin) > k.snapshot.position.distance;
}

// Diverging means an angular gap of at least 0.087266463 radian, or tangents whose cosine is below
// 0.984807753. Without usable tangents only the gap counts.
bool QTP__items_diverge(const QTP_order_item& m, const QTP_order_item& k)
{
    if (std::fabs(QTP__signed_angle(m.current.position, k.current.position)) >= 0.087266463) return true;
    const vector a = m.current.tangent, b = k.current.tangent;
    if (is_null(a) || is_null(b)) return false;
    const double la = std::sqrt(dot(a, a)), lb = std::sqrt(dot(b, b));
    if (la == 0 || lb == 0) return false;
    return dot(a, b) / (la * lb) < 0.984807753;
}

struct march_context {
    QTP_order_item* i;
    QTP_order_item* j;
    QTP_order_item* m;
    int index_of_m;
    // Holds the last usable relation. A step that fails leaves it alone, so the march still
    // returns what was known before the failure.
    int verdict;
    const QTP_order_params* params;
};

// Moves piece k along with M's marched point P: 2 when k has ended, 5 when
// the move failed.
int follow_marched_point(QTP_order_item& k, QTP_order_item& m, vector p, const QTP_order_params& params)
{
    if (k.current.ended) return 2;
    vector estimate = p;
    // While k runs close to M, the marched point itself is the best estimate. Once they part, its
    // foot on k could land far from the matching distance, so k is advanced along its own tangent
    // instead.
    if (QTP__beyond_snapshot(p, k, params) && QTP__items_diverge(m, k)) {
        vector reference = k.current.point.pvec, tangent = k.current.tangent;
        // The reference falls back from the current point to the snapshot and then to end a; a
        // missing tangent is replaced by the direction away from the common point.
        if (is_null(reference)) {
            reference = k.snapshot.point.pvec;
            tangent = k.snapshot.tangent;
        }
        if (is_null(reference)) {
            reference = k.end_a.pvec;
            tangent = null_vector;
        }
        const double d1 = distance(p, params.basis.origin), d2 = distance(reference, params.basis.origin);
        if (is_null(tangent)) {
            const vector away = reference - params.basis.origin;
            const double l = std::sqrt(dot(away, away));
            tangent = l > 0 ? (1.0 / l) * away : vector{0, 0, 0};
        }
        // Advances by the difference of the distances from the common point: with P at 5 and the
        // reference at 3, the step is 2.
        estimate = reference + (d1 - d2) * tangent;
    }
    cvec found{};
    const cvec* current = k.current.point.curve != nullptr ? &k.current.point : nullptr;
    const int moved = QTP__move_point_onto_item(&found, k, params, estimate, current);
    if (moved == 5) return 5;
    return QTP__set_item_state(k.current, k, found, params, true) == 5 ? 5 : moved;
}

}  // namespace

int QTP__march_step_test(MAR_controls*, MAR_step** ring, void* data)
{
    auto* c = static_cast<march_context*>(data);
    const QTP_order_params& params = *c->params;
    const cvec marched = *ring[0]->cvec;
    const vector p = marched.pvec;
    cvec on_m = marched;
    // The march may run on a flipped copy of the curve, whose parameters do not fit M. The point
    // is therefore put back on M's own curve and its parameter found afresh.
    on_m.curve = near_end(*c->m).curve;
    on_m.t = NULL_DOUBLE;
    QCU_parameterise_cvec(&on_m, 0);
    // M's state must be set before the other two follow, since their estimates compare their own
    // state with it.
    const int m_status = QTP__set_item_state(c->m->current, *c->m, on_m, params, true);
    if (m_status == 5) return MAR_stop;
    if (follow_marched_point(*c->i, *c->m, p, params) == 5) return MAR_stop;
    if (follow_marched_point(*c->j, *c->m, p, params) == 5) return MAR_stop;
    const int q = QTP__pair_relation(*c->i, *c->j, *c->m, params);
    // Relations 0 to 4 are final, so marching farther could not improve the answer.
    if (q >= 0 && q <= 4) {
        c->verdict = q;
        return MAR_stop;
    }
    if (q < 6 || q > 8) return MAR_stop;
    c->verdict = q;
    // Still undecided: the march goes on until M reaches its far end, and then the undecided
    // verdict stands.
    return m_status == 2 ? MAR_stop : MAR_accept;
}

namespace {

// The three current states kept, and put back on every way out; the
// flipped copy of M's curve deleted.
class relation_scope {
public:
    // Keeps references to the pieces and copies of their current states. Only those states are put
    // back; order states, snapshots, end relations, earliest parameters and the march step changed
    // meanwhile remain.
    relation_scope(QTP_order_item& i, QTP_order_item& j, QTP_order_item& m)
        : i_(i), j_(j), m_(m), si_(i.current), sj_(j.current), sm_(m.current)
    {
    }
    ~relation_scope()
    {
        if (copy != nullptr) GDS_delete_node(copy);
        restore();
    }
    // A copy would delete the same curve a second time, so copying is barred.
    relation_scope(const relation_scope&) = delete;
    relation_scope& operator=(const relation_scope&) = delete;
    // Also called part-way, to begin a second try from the states found on entry.
    void restore()
    {
        i_.current = si_;
        j_.current = sj_;
        m_.current = sm_;
    }
    node* copy = nullptr;

private:
    QTP_order_item &i_, &j_, &m_;
    QTP_order_state si_, sj_, sm_;
};

}  // namespace

int QTP__relation_to_pair_M(QTP_order_item& i, QTP_order_item& j, QTP_order_item& m, const QTP_order_params& params)
{
    // Coincidences settled in earlier attempts answer at once, with the same codes as the table in
    // `QTP__combine_relations`, and no march is needed.
    if (i.order_state == 1 && j.order_state == 1) return 4;
    if (i.order_state == 1 && j.order_state == 0) return 2;
    if (i.order_state == 0 && j.order_state == 1) return 3;
    relation_scope kept(i, j, m);
    QTP_order_params local = params;
    if (i.order_state != 0 || j.order_state != 0) {
        // A failed step is no reason to give up here: the march then starts from the states found
        // on entry.
        if (QTP__step_three_to_radius(i, j, m, local) == 5) kept.restore();
    } else {
        // Both pieces are already distinct from M, so the radius at which each was seen apart is
        // the one to start from, with r0 standing in for a missing snapshot.
        const auto in_plane = [&](const QTP_order_item& k) {
            return is_null(k.snapshot.position.distance) || is_null(k.snapshot.point.pvec) ? params.r0
                                                                                         : k.snapshot.position.distance;
        };
        const double ri = in_plane(i), rj = in_plane(j);
        const auto from_snapshots = [&] {
            if (!is_null(i.snapshot.point.pvec)) i.current = i.snapshot;
            if (!is_null(j.snapshot.point.pvec)) j.current = j.snapshot;
        };
        // The larger radius is tried first, since both pieces have been seen apart from M by then.
        // If it cannot be reached, the smaller is tried from freshly restored states.
        local.r = std::max({ri, rj, params.r0});
        from_snapshots();
        if (QTP__step_three_to_radius(i, j, m, local) == 5) {
            local.r = std::max(std::min(ri, rj), params.r0);
            kept.restore();
            from_snapshots();
            if (QTP__step_three_to_radius(i, j, m, local) == 5) {
                ERR_report(module_name, file_label, "QTP__relation_to_pair_M", ERR_warning, 0,
                           "Couldn't set either distinct radius");
                return 9;
            }
        }
    }
    cvec start = m.current.point, end = m.end_b;
    // The march runs along the curve's direction from start to end. A '-' piece goes the other
    // way, so it is marched on a flipped copy and ends at end a.
    if (m.sense != '+') {
        kept.copy = GDS_plagiarize(m.end_a.curve, 3);
        if (kept.copy == nullptr) return 5;
        GDS_flip_sense(kept.copy);
        QCU_set_cvec(&start, kept.copy, m.current.point.pvec, m.current.point.t);
        QCU_set_cvec(&end, kept.copy, m.end_a.pvec, m.end_a.t);
    }
    const bounded_curve piece = CNS_bcurve_of_cvecs(&start, &end);
    if (piece.start == nullptr || piece.end == nullptr) return 5;
    cvec march_start = *piece.start, march_end = *piece.end;
    // A piece lost within its own tolerances is too short to march, so the relation at the states
    // just reached is the answer.
    if (QCU_short_curve(&march_start, &march_end, QTP__end_radius_at(m, march_start.pvec), m.radius_default,
                        QTP__end_radius_at(m, march_end.pvec), nullptr, nullptr, true))
        return QTP__pair_relation(i, j, m, local);
    // Computed once and kept in the piece, so later calls for the same M use the same step.
    if (is_null(m.march_step)) {
        box b{{NULL_DOUBLE, NULL_DOUBLE}, {NULL_DOUBLE, NULL_DOUBLE}, {NULL_DOUBLE, NULL_DOUBLE}};
        MAT_box_add_point(b, near_end(m).pvec);
        MAT_box_add_point(b, far_end(m).pvec);
        // The midpoint is added because the ends alone can give a box far too small, as when a
        // closed piece starts and ends at one point.
        if (m.start != nullptr && m.end != nullptr) {
            cvec s = *m.start, e = *m.end, mid{};
            if (QCU_mid_cvec(&mid, &s, &e, 0) != 4) MAT_box_add_point(b, mid.pvec);
        }
        const double wx = b.x.high - b.x.low, wy = b.y.high - b.y.low, wz = b.z.high - b.z.low;
        const box differences{{-wx, wx}, {-wy, wy}, {-wz, wz}};
        // A fifth of the box length, but never under ten linear precisions.
        m.march_step = std::max(10 * RES_linear(), 0.2 * AGA_box_length(differences).high);
    }
    MAR_controls controls{0, 0.5, m.march_step, 0, 0};
    const MAR_result_request result_request{0, 0, 0};
    const MAR_step_request step_request{0, 0, 1, {0, 0}, 1, 0, 0, 2};
    // The verdict starts at 8, undecided, so a march that ends before any relation is found does
    // not pass for an answer.
    march_context context{&i, &j, &m, 2, 8, &local};
    MAR_result result{};
    MAR_control(&result, &march_start, &march_end, &controls, &result_request, &step_request, QTP__march_step_test,
                &context);
    return context.verdict == 9 ? 4 : context.verdict;
}

// Bisects the range for the neighbouring pieces that enclose M. Returns 0 with that pair, 1 when M
// is not in the range, and 2 when undecided, with the result narrowed to the part still open. The
// pieces must be in counterclockwise order, and first must be below last.
int QTP__search_pair(QTP_order_pair* result, QTP_order_pair range, QTP_order_item* pieces, int n, QTP_order_item& m,
                     const QTP_order_params& params, QTP_order_pair_callback callback)
{
    *result = range;
    // The remainder is taken twice so that negative indices also land in 0 to n - 1; merged ranges
    // may run past n.
    const int q = callback(pieces[((range.first % n) + n) % n], pieces[((range.last % n) + n) % n], m, params);
    if (q == 5 || q > 8) return 2;
    if (q == 1) return 1;
    if (range.last == range.first + 1) {
        // Coincidence with the later piece belongs to this pair, and coincidence with the earlier
        // one to the pair before, so a piece shared by two pairs is not claimed twice. If M
        // coincides with all pieces, no pair claims it and the whole search returns 1.
        if (q == 0 || q == 3) return 0;
        if (q == 2 || q == 4) return 1;
        return 2;
    }
    // The middle piece closes the first half and opens the second, so no sector is left out: {0,
    // 5} splits into {0, 2} and {2, 5}.
    const int mid = (range.first + range.last) / 2;
    QTP_order_pair p1{}, p2{};
    const int u = QTP__search_pair(&p1, {range.first, mid}, pieces, n, m, params, callback);
    if (u == 0) {
        *result = p1;
        return 0;
    }
    if (u == 1) {
        const int v = QTP__search_pair(&p2, {mid, range.last}, pieces, n, m, params, callback);
        if (v == 0 || v == 2) {
            *result = p2;
            return v;
        }
        *result = range;
        return v == 1 ? 1 : 2;
    }
    if (u == 2) {
        // An undecided first half does not end the search, since a definite find in the second
        // half settles it.
        const int v = QTP__search_pair(&p2, {mid, range.last}, pieces, n, m, params, callback);
        if (v == 0) {
            *result = p2;
            return 0;
        }
        // M is not in the second half, so only the open part of the first half is left for the
        // next attempt.
        if (v == 1) {
            *result = p1;
            return 2;
        }
        *result = v == 2 ? QTP__merge_pairs(p1, p2, range, n) : range;
        return 2;
    }
    *result = range;
    return 2;
}

// Answers {1, index} when M coincides with that piece, {0, index} when M comes next after it
// counterclockwise, {4, -1} when the pieces leave to opposite sides of the substitute normal, and
// {5, -1} on failure. At least one piece is needed.
QTP_order_answer QTP__find_order_of_geometry(QTP_order_item* pieces, int count, QTP_order_item& m, svec* at,
                                             double centre_tolerance, char sign)
{
    constexpr QTP_order_answer failure{5, -1};
    QTP_order_params params{};
    const int basis = QTP__compute_basis(&params.basis, at, centre_tolerance, sign, m, pieces, count);
    if (basis == 1) return {4, -1};
    if (basis != 0) return failure;
    const double r0 = QTP__minimum_safe_step(m, pieces, count, params.basis);
    if (is_null(r0)) return failure;
    params.r0 = params.r = r0;
    if (QTP__prepare_item(m, params) == 5) return failure;
    for (int k = 0; k < count; ++k)
        if (QTP__prepare_item(pieces[k], params) == 5) return failure;

    if (count > 1) {
        // Piece 0 opens and closes the range, so it covers the whole lap, including the sector
        // from the last piece back to the first.
        QTP_order_pair range{0, count};
        int marker = unset;
        for (int attempt = 0; attempt < attempts && marker == unset; ++attempt) {
            QTP_order_pair found{unset, unset};
            const QTP_order_pair_callback callback = attempt < 5 ? QTP__relation_to_pair : QTP__relation_to_pair_M;
            const int r = QTP__search_pair(&found, range, pieces, count, m, params, callback);
            if (r == 0 && found.last == found.first + 1) {
                // M lies between the two found pieces. If it coincides with the later one, that
                // piece is the marker, otherwise the earlier one is: with four pieces, {3, 4}
                // gives piece 0 when coincident and piece 3 when not.
                const int next = found.last % count;
                marker = pieces[next].order_state == 1 ? next : found.first % count;
            } else if (r == 1) {
                // No sector took M, which is read as M coinciding with all the pieces, and the
                // first stands for them.
                for (int k = 0; k < count; ++k) pieces[k].order_state = 1;
                marker = 0;
            } else if (r == 0 || r == 2) {
                // The next attempt searches only the part still undecided, at the larger radius.
                if (found.first != unset) range.first = found.first;
                if (found.last != unset) range.last = found.last;
            }
            params.r *= growth;
        }
        if (marker == unset) {
            ERR_report(module_name, file_label, "QTP__find_order_of_geometry", ERR_warning, 0,
                       "Ordering attempt failed to generate a positional marker");
            return failure;
        }
        return {pieces[marker].order_state == 1 ? 1 : 0, marker};
    }

    // One piece: its own relation to M.
    QTP_order_item& piece = pieces[0];
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const QTP_order_pair_callback callback = attempt < 5 ? QTP__relation_to_pair : QTP__relation_to_pair_M;
        // Passing the piece as both bounds makes the pair relation reduce to its single relation
        // with M, so 0, 4 and 8 are the answers to expect besides failures.
        const int r = callback(piece, piece, m, params);
        params.r *= growth;
        if (r == 0) {
            piece.order_state = 0;
            return {0, 0};
        }
        if (r == 4) {
            piece.order_state = 1;
            return {1, 0};
        }
        // Still overlapping with neither ended, so the next and larger radius is tried; if that
        // holds through all attempts, the result is a failure.
        if (r == 8) continue;
        // No relation could be had: a failure, not a place after the piece.
        if (attempt == attempts - 1) piece.order_state = 2;
        return failure;
    }
    return failure;
}
