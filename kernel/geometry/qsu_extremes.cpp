// QSU_EXTREMES: where a surface is highest along a unit direction.
//
// The elementary kinds answer in closed form; pipes, blends, swept and spun
// surfaces from the extremes of their spine, section or profile; offsets
// from their underlying surface; B-surfaces and evaluator-defined surfaces
// numerically (qsu_b_surf_extremes.cpp); everything else by a three-
// equation solve on the surface's implicit function. The caller's first
// node is cleared on entry; every further node and svec lives in work
// memory, and the work of the curve-extreme calls (their cvec arrays, the
// underlying nodes of offsets) is freed before return.
#include "kernel/geometry/qsu.h"

#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

#include <cmath>
#include <numbers>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_EXTREMES";

// Components under 1e-18 in magnitude become exactly zero, so that rounding noise does not enter
// the squared products and cross products formed afterwards.
vector snapped(vector v)
{
    for (double* c : {&v.x, &v.y, &v.z})
        if (std::fabs(*c) < 1e-18) *c = 0.0;
    return v;
}

// Parallel within the angular precision: components below the tiny
// threshold trimmed, the squared cross product against eps^2 |a|^2 |b|^2.
bool parallel(vector a, vector b)
{
    a = snapped(a);
    b = snapped(b);
    const vector x = snapped(cross(a, b));
    // Both sides are squared, so no root is taken and the lengths of a and b cancel out. Opposite
    // vectors pass as well as equal ones, and a zero vector counts as parallel to anything because
    // the test becomes 0 <= 0.
    return dot(x, x) <= RES_angular_squared() * dot(a, a) * dot(b, b);
}

double norm(vector v) { return std::sqrt(dot(v, v)); }

// The list being filled: the caller's first node until it holds something,
// then nodes chained behind the last.
struct extreme_list {
    QSU_extreme_t* first;
    QSU_extreme_t* last;
    // Tells a first node that is only cleared from one that holds an extreme, so the first add
    // fills the caller's node in place and allocates nothing.
    bool empty = true;

    // Callers give either a point or a curve and null for the other. The pointers are stored as
    // they come, so they must outlive the call; nothing that sits in a caller's stack frame may be
    // listed.
    void add(svec* point, node* curve)
    {
        if (empty) {
            first->svec = point;
            first->curve = curve;
            last = first;
            empty = false;
            return;
        }
        last = QSU__append_extreme_node(last, point, curve);
    }
};

// The copy keeps the hint's position and parameters but names the given surface, whatever surface
// the hint carries. The hint must not be null.
svec* copy_of_hint(const svec* hint, node* surface)
{
    return QCU_new_svec(surface, hint->pvec, hint->u, hint->v);
}

node* new_line(vector root, vector direction) { return reinterpret_cast<node*>(GDS_create_line(root, direction, DS_temporary)); }

node* new_circle(vector centre, vector normal, double radius)
{
    return reinterpret_cast<node*>(GDS_create_circle(centre, normal, radius, DS_temporary, null_vector));
}

// The cvec array of a curve-extreme call, freed on every exit.
struct curve_extremes {
    cvec* array = nullptr;
    int count = 0;
    // Callers read 0 as separate extreme points in the array, 1 as a curve wholly at one height, 2
    // as no highest point, and anything else as no answer.
    int result = 3;
    DS_block_scope owner;

    curve_extremes(cvec* start, cvec* end, vector d)
    {
        cvec** list = nullptr;
        result = QCU_extreme_cvec(&list, &count, start, end, d.x, d.y, d.z, true);
        if (result == 0 && list != nullptr && count > 0) {
            array = static_cast<cvec*>(DS_alloc(count * static_cast<int>(sizeof(cvec)), 2, nullptr));
            // The call hands back a list of pointers; the cvecs are copied by value into one block
            // before that list is freed, so callers can index them for as long as this object
            // lives.
            for (int i = 0; i < count; ++i) array[i] = *list[i];
        }
        if (list != nullptr) DS_free(list);
        owner.reset(array);
    }
};

// Refines result 2 of a curve call: the surface is reported unbounded only when the curve itself
// is classed as unbounded, and otherwise as having no extreme.
int unbounded_or_none(node* curve)
{
    return QCU_classify_curve(curve) == QCU_unbounded ? QSU_extremes_unbounded : QSU_extremes_none;
}

}  // namespace

// The new node becomes the end of the chain and is returned, so the caller must keep it as `last`
// for the next append. `last` must not be null, since its link is overwritten here.
QSU_extreme_t* QSU__append_extreme_node(QSU_extreme_t* last, svec* point, node* curve)
{
    auto* n = static_cast<QSU_extreme_t*>(DS_alloc(static_cast<int>(sizeof(QSU_extreme_t)), 2, nullptr));
    n->svec = point;
    n->curve = curve;
    n->flag = 0;
    n->next = nullptr;
    last->next = n;
    return n;
}

// ---------------------------------------------------------------- closed forms

static int plane_extremes(extreme_list& list, vector d, const svec* hint, node* surface)
{
    // A plane that is not square to d rises without end along d. A normal running against d is
    // accepted too, because the test ignores direction. The hint is read only past this line, so
    // it may be null for a tilted plane.
    if (!parallel(d, reinterpret_cast<const PLANE_s*>(surface)->normal)) return QSU_extremes_unbounded;
    // The whole plane lies at one height, so any point of it stands for the answer and the hint's
    // point is taken.
    list.add(copy_of_hint(hint, surface), nullptr);
    return QSU_extremes_level;
}

static int cylinder_extremes(extreme_list& list, vector d, const svec* hint, node* surface)
{
    const auto* s = reinterpret_cast<const CYLINDER_s*>(surface);
    const vector A = s->axis;
    const double k = dot(d, A);
    // Unless d is perpendicular to the axis, within the angular precision, the cylinder climbs for
    // ever along its axis.
    if (k * k > RES_angular_squared() * dot(A, A) * dot(d, d)) return QSU_extremes_unbounded;
    // The root keeps the hint's height along the axis and goes one radius out along d. With the
    // axis z through the origin, radius 2, d = (1,0,0) and a hint at (0,5,7), it is (0,0,7) +
    // (2,0,0) = (2,0,7).
    const vector root = s->pvec + dot(hint->pvec - s->pvec, A) * A + s->radius * d;
    list.add(nullptr, new_line(root, A));
    return QSU_extremes_listed;
}

// The answer depends on k, the cosine between d and the axis, against the sine of the half angle.
// For a half angle of 30 degrees, k = -0.8 gives the apex, k = -0.5 the one generator square to d,
// and k = 0 an unbounded cone.
static int cone_extremes(extreme_list& list, vector d, node* surface)
{
    const auto* s = reinterpret_cast<const CONE_s*>(surface);
    const vector A = s->axis;
    const double sn = s->sin_half_angle, cs = s->cos_half_angle;
    // A turn of d by the angular precision changes the sine of the half angle by about that
    // precision times its cosine, so t is the angular tolerance expressed in k.
    const double k = dot(d, A), t = RES_angular() * cs;
    // The radius grows along the axis, so the apex lies radius / tan(half angle) behind `pvec`.
    // For radius 1 and a half angle of 45 degrees that is a distance of 1.
    const vector apex = s->pvec - (s->radius * cs / sn) * A;
    if (k < -(sn + t)) {
        list.add(QCU_new_svec(surface, apex, NULL_DOUBLE, NULL_DOUBLE), nullptr);
        return QSU_extremes_listed;
    }
    if (k < -(sn - t)) {
        // For a unit d the double product is A - (A.d) d, the part of the axis square to d. At k =
        // -sin(half angle) this is the direction of the generator that lies level, pointing to the
        // widening side.
        list.add(nullptr, new_line(apex, MAT_normalise(cross(cross(d, A), d))));
        return QSU_extremes_listed;
    }
    return QSU_extremes_unbounded;
}

static int sphere_extremes(extreme_list& list, vector d, node* surface)
{
    const auto* s = reinterpret_cast<const SPHERE_s*>(surface);
    // Relies on d being a unit vector. The parameters are left null, so a caller who needs u and v
    // must have the point parameterised.
    list.add(QCU_new_svec(surface, s->centre + s->radius * d, NULL_DOUBLE, NULL_DOUBLE), nullptr);
    return QSU_extremes_listed;
}

static int torus_extremes(extreme_list& list, vector d, node* surface)
{
    const auto* s = reinterpret_cast<const TORUS_s*>(surface);
    const vector C = s->centre, A = s->axis, X = s->x_axis, Y = cross(A, X);
    const double R = s->major_radius, r = s->minor_radius;
    const vector dxa = cross(d, A);
    // With d along the axis a whole circle is highest. The circle is placed with d rather than A,
    // so an opposite d gives the other side: for R = 5, r = 1 and d = -A the centre is C - A and
    // the radius 5.
    if (dot(dxa, dxa) <= RES_angular_squared() && R > 0.0) {
        list.add(nullptr, new_circle(C + r * d, d, R));
        return QSU_extremes_listed;
    }
    vector point;
    const double k = dot(d, A);
    // For a major radius of zero or less, directions close enough to the axis have their extreme
    // at an apex on it. With r = 5 and R = -3 the apexes lie 4 from the centre; k = 0.9 gives 0.19
    // <= 0.36 and picks one, while k = 0.5 gives 0.75 and does not.
    if (R <= 0.0 && 1.0 - k * k <= (R / r) * (R / r)) {
        const double apex = std::sqrt(r * r - R * R);
        point = k > 0.0 ? C + apex * A : C - apex * A;
    } else {
        const double a = dot(d, X), b = dot(d, Y);
        // Goes R from the centre along the part of d across the axis, then r along d. With R = 5,
        // r = 1, A = z, X = x and d = (0.6,0,0.8) the point is C + (5.6,0,0.8). The tests above
        // have dealt with a d along the axis, so the root is not zero.
        point = C + r * d + (R / std::sqrt(a * a + b * b)) * (a * X + b * Y);
    }
    list.add(QCU_new_svec(surface, point, NULL_DOUBLE, NULL_DOUBLE), nullptr);
    return QSU_extremes_listed;
}

// ---------------------------------------------------------------- curves swept about

static int QSU__pipe_extremes(extreme_list& list, vector d, node* spine, double radius, node* surface)
{
    if (spine == nullptr) return QSU_extremes_no_answer;
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, spine);
    curve_extremes found(&start, &end, d);
    switch (found.result) {
        case 0:
            // A spine without extremes leaves the pipe without any.
            if (found.count <= 0) return QSU_extremes_none;
            for (int k = 0; k < found.count; ++k)
                list.add(QCU_new_svec(surface, found.array[k].pvec + radius * d, NULL_DOUBLE, NULL_DOUBLE), nullptr);
            return QSU_extremes_listed;
        case 1: {
            // The spine is level along d, so the whole curve shifted by the radius is extreme. A
            // temporary copy is moved, because moving the spine itself would change the surface.
            node* copy = GDS_copy_with_dependents(spine, DS_temporary);
            GTR_move_curve(copy, radius * d);
            list.add(nullptr, copy);
            return QSU_extremes_listed;
        }
        case 2:
            return QSU_extremes_unbounded;
        default:
            return QSU_extremes_no_answer;
    }
}

static int QSU__swept_surf_extreme(extreme_list& list, vector d, const svec* hint, node* surface)
{
    const auto* s = reinterpret_cast<const SWEPT_SURF_s*>(surface);
    const vector W = snapped(s->sweep), e = snapped(d);
    const double k = dot(e, W);
    // The surface runs without end along its sweep direction, so it has a highest point only when
    // that direction is square to d. The products of lengths on the right let `sweep` have any
    // length.
    if (k * k > RES_angular_squared() * dot(e, e) * dot(W, W)) return QSU_extremes_unbounded;
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, s->section);
    curve_extremes found(&start, &end, d);
    switch (found.result) {
        case 0:
            // Sweeping carries an extreme point of the section along a line at constant height, so
            // the answers are lines and not points.
            for (int i = 0; i < found.count; ++i) list.add(nullptr, new_line(found.array[i].pvec, s->sweep));
            return QSU_extremes_listed;
        case 1:
            // The section is level and so is the sweep, which puts the whole surface at one
            // height; the hint stands for it.
            list.add(copy_of_hint(hint, surface), nullptr);
            return QSU_extremes_level;
        case 2:
            return unbounded_or_none(s->section);
        default:
            return QSU_extremes_no_answer;
    }
}

// Turns the svec about the spun axis into the half-plane of the unit
// vector w, adding the angle turned to v.
static void QSU__spun_rotate_svec(svec* point, vector w, const SPUN_SURF_s* spun)
{
    const vector A = spun->axis;
    const vector F = MAT_line_foot_of_point(spun->base, point->pvec, A);
    const vector r = point->pvec - F;
    double phi = std::atan2(dot(cross(A, r), w), dot(r, w));
    if (phi < 0.0) phi += 2.0 * std::numbers::pi;
    // The position is rebuilt from the foot and the distance to the axis, not by a rotation, so
    // height and radius are kept. A point on the axis stays there, its angle being atan2(0, 0) =
    // 0.
    point->pvec = F + norm(r) * w;
    if (point->v != NULL_DOUBLE) point->v += phi;
}

// Brings a parameter found on a periodic profile to the period in which the surface uses it. It
// leaves the value alone when it is null, when the surface sets no profile limits or when the
// profile is not periodic.
static void QSU__spun_pull_profile_parm(double* parameter, const SPUN_SURF_s* spun, const cvec* profile_point)
{
    if (*parameter == NULL_DOUBLE) return;
    if (spun->start_param == NULL_DOUBLE && spun->end_param == NULL_DOUBLE) return;
    node* profile = profile_point->curve != nullptr ? profile_point->curve : spun->profile;
    QCU_p_space_class curve_space{};
    QCU_classify_p_space(&curve_space, profile);
    if (curve_space.start != QCU_periodic || interval_is_null(curve_space.range)) return;
    const double period = curve_space.range.high - curve_space.range.low;
    // Written as a negation so that a NaN period is turned away along with zero and negative ones.
    if (!(period > 0.0)) return;
    // Only a degenerate end of the u range pulls the parameter. With both ends degenerate, a range
    // of 5 to 8 and a period of 2 pi, a parameter of 1 moves to about 7.28.
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, reinterpret_cast<node*>(const_cast<SPUN_SURF_s*>(spun)));
    const double eps = RES_angular();
    // Bounded by the period count of the range, so a damaged range cannot
    // keep the loops going.
    for (int k = 0; k < 64 && space.u_start == QSU_degenerate && *parameter < space.u.low - eps; ++k)
        *parameter += period;
    for (int k = 0; k < 64 && space.u_end == QSU_degenerate && *parameter > space.u.high + eps; ++k)
        *parameter -= period;
}

namespace {

struct spun_march {
    const SPUN_SURF_s* spun;
    node* surface;
    extreme_list* list;
    // Unit direction of the part of d across the axis; it fixes the half-plane in which the
    // extremes are placed.
    vector w;
    // The angle between d and the axis, which the surface normal has to reach at an extreme.
    double theta;
    // Is -1 for a surface of sense '-' and 1 otherwise, so that the same sign change of g marks a
    // highest point for both.
    double sigma;
    double previous_g = NULL_DOUBLE;
    double previous_t = NULL_DOUBLE;
    // Set once g leaves the tolerance at some step; if it stays false, the normal kept d's angle
    // along the march and the whole profile is extreme.
    bool exceeded = false;
    // Separates a failed root search from a march that found nothing, which would otherwise both
    // end with an empty list.
    bool root_failed = false;
};

// g(t) = theta - acos(n(t, 0) . A); null when the surface does not evaluate.
double normal_angle_error(const spun_march* m, double t)
{
    // The orders (1, 1) in the square layout need four places: entry 1 is the derivative in u and
    // entry 2 the derivative in v. Evaluating at v = 0 is enough, since turning about the axis
    // does not change the normal's angle with it.
    vector derivs[4] = {};
    svec s{};
    if (QSU_svec_at_parms(&s, derivs, 1, 1, t, 0.0, m->surface, false, false) != 0) return NULL_DOUBLE;
    vector n = cross(derivs[1], derivs[2]);
    // Where the two derivatives are parallel or one vanishes there is no normal to measure, so
    // null is returned before the vector is normalised.
    if (dot(n, n) == 0.0) return NULL_DOUBLE;
    n = MAT_normalise(n);
    if (m->spun->sense == '-') n = -n;
    return m->theta - AGA_acos(dot(n, m->spun->axis));
}

// Lets the root search call `normal_angle_error`; the march record travels in `data`, and a null
// value is answered as 1 to show that g has no value at t.
int angle_error_callback(double* value, double t, void* data)
{
    *value = normal_angle_error(static_cast<spun_march*>(data), t);
    return *value == NULL_DOUBLE ? 1 : 0;
}

// The extreme at profile parameter t, turned about the axis to where its
// normal runs along d. g matches the normal's angle with the axis only, so
// a normal that leans towards the axis (radially inwards) has d's angle on
// the meridian opposite w: turned into w's half-plane it would lie at twice
// that angle off d.
void add_spun_extreme(spun_march* m, double t)
{
    vector derivs[4] = {};
    svec s{};
    if (QSU_svec_at_parms(&s, derivs, 1, 1, t, 0.0, m->surface, false, false) != 0) return;
    // Not normalised, because only the sign of its radial part is used below.
    vector n = cross(derivs[1], derivs[2]);
    if (m->spun->sense == '-') n = -n;
    const vector radial = s.pvec - MAT_line_foot_of_point(m->spun->base, s.pvec, m->spun->axis);
    // Starts at v = 0, where it was evaluated, so the angle that the rotation adds becomes the
    // point's v.
    svec* point = QCU_new_svec(m->surface, s.pvec, t, 0.0);
    QSU__spun_rotate_svec(point, dot(n, radial) < 0.0 ? -m->w : m->w, m->spun);
    m->list->add(point, nullptr);
}

// Watches g between successive steps. A root counts only where sigma times g falls from above the
// tolerance; the opposite crossing is passed over.
int spun_march_step(MAR_controls*, MAR_step** ring, void* data)
{
    auto* m = static_cast<spun_march*>(data);
    const double eps = RES_angular();
    const double t = ring[0]->cvec->t;
    const double g = normal_angle_error(m, t);
    if (g != NULL_DOUBLE) {
        if (std::fabs(g) > eps) m->exceeded = true;
        if (m->previous_g != NULL_DOUBLE && m->sigma * m->previous_g > eps) {
            // A step that lands on the root within tolerance is taken as it is. The next step then
            // finds a previous g that is not above the tolerance, so the same root is not listed
            // twice.
            if (m->exceeded && std::fabs(g) <= eps) {
                add_spun_extreme(m, t);
            } else if (m->sigma * g < -eps) {
                // Here g has changed sign between the two steps, for example from 0.2 to -0.1 with
                // sigma 1, so the root is bracketed and is refined between the previous t and this
                // one.
                double root = NULL_DOUBLE;
                const double scale = QCU_parameter_scale(m->spun->profile);
                if (REL_two_point(&root, m->previous_t, t, scale == NULL_DOUBLE ? 1.0 : scale, RES_linear(),
                                  angle_error_callback, &m->previous_g, &g, true, m) != 0) {
                    m->root_failed = true;
                    return 0;
                }
                add_spun_extreme(m, root);
            }
        }
    }
    // Stored even when g is null, so no crossing is looked for across a stretch where the surface
    // has no normal.
    m->previous_g = g;
    m->previous_t = t;
    return 1;
}

}  // namespace

// The LINE of a profile wholly extreme along an oblique d: through the
// profile's start point turned into the half-plane of d.
static node* whole_profile_line(const SPUN_SURF_s* spun, const cvec* start, vector w, vector d)
{
    // A bare position with null parameters: the rotation moves the point and leaves v null.
    svec point{nullptr, start->pvec, NULL_DOUBLE, NULL_DOUBLE};
    QSU__spun_rotate_svec(&point, w, spun);
    // For unit vectors the double product is (A.d) d - A, which is square to d and lies in the
    // plane of the axis and d, so the line runs level along d.
    return new_line(point.pvec, MAT_normalise(cross(cross(spun->axis, d), d)));
}

static int spun_extremes_by_marching(extreme_list& list, vector d, const SPUN_SURF_s* spun, node* surface,
                                     cvec* start, cvec* end)
{
    const vector A = spun->axis;
    // The normalisation needs d to have a part across the axis; the caller has already dealt with
    // a d parallel to it.
    spun_march m{spun, surface, &list, MAT_normalise(d - dot(d, A) * A), AGA_acos(dot(d, A)),
                 spun->sense == '-' ? -1.0 : 1.0};
    // The surface's own profile limits replace the parameters of the bounding cvecs, so that the
    // march covers just the stretch of profile the surface uses.
    if (spun->start_param != NULL_DOUBLE) start->t = spun->start_param;
    if (spun->end_param != NULL_DOUBLE) end->t = spun->end_param;
    MAR_result result{};
    MAR_control(&result, start, end, nullptr, nullptr, nullptr, spun_march_step, &m);
    if (m.root_failed || result.status != 0) return QSU_extremes_no_answer;
    if (!m.exceeded) {
        list.add(nullptr, whole_profile_line(spun, start, m.w, d));
        return QSU_extremes_listed;
    }
    return list.empty ? QSU_extremes_none : QSU_extremes_listed;
}

// Takes one of three routes: along the axis the profile's extremes sweep out circles; with a
// profile plane known through `x_axis`, d is turned into that plane and the problem solved on the
// profile; otherwise the profile is marched for normals at d's angle.
static int QSU__spun_surf_extreme(extreme_list& list, vector d, node* surface, const svec* hint)
{
    const auto* spun = reinterpret_cast<const SPUN_SURF_s*>(surface);
    const vector A = spun->axis;
    cvec start{}, end{};
    CNS_spun_profile_bcurve(&start, &end, spun);
    if (parallel(d, A)) {
        curve_extremes found(&start, &end, d);
        switch (found.result) {
            case 0:
                for (int k = 0; k < found.count; ++k) {
                    const vector P = found.array[k].pvec;
                    const vector F = MAT_line_foot_of_point(spun->base, P, A);
                    const double rho = norm(P - F);
                    // An extreme of the profile on the axis sweeps out no circle, so within the
                    // linear precision it is listed as a point instead of a circle of almost zero
                    // radius.
                    if (rho > RES_linear())
                        list.add(nullptr, new_circle(F, A, rho));
                    else
                        list.add(QCU_new_svec(surface, P, NULL_DOUBLE, NULL_DOUBLE), nullptr);
                }
                return QSU_extremes_listed;
            case 1: {
                svec any{};
                // A point of the surface is made up only when the caller gave no hint; failure to
                // find one leaves nothing to represent the level surface.
                if (hint == nullptr && QSU_any_svec(&any, surface) != 0) return QSU_extremes_no_answer;
                list.add(copy_of_hint(hint != nullptr ? hint : &any, surface), nullptr);
                return QSU_extremes_level;
            }
            case 2:
                return unbounded_or_none(spun->profile);
            default:
                return QSU_extremes_no_answer;
        }
    }
    if (!CNS_spun_has_x_axis(spun)) return spun_extremes_by_marching(list, d, spun, surface, &start, &end);

    const vector across = d - dot(d, A) * A;
    const vector w = MAT_normalise(across);
    // This is d turned about the axis into the half-plane of `x_axis`, its height along the axis
    // kept. With A = z, `x_axis` = x and d = (0,0.6,0.8), e is (0.6,0,0.8).
    const vector e = MAT_normalise(norm(across) * spun->x_axis + dot(d, A) * A);
    curve_extremes found(&start, &end, e);
    switch (found.result) {
        case 0:
            for (int k = 0; k < found.count; ++k) {
                cvec c = found.array[k];
                // The parameter is worked out on a copy and then pulled to the surface's range
                // before it serves as u. The turn back into d's half-plane afterwards supplies v.
                QCU_parameterise_cvec(&c, 0);
                double t = c.t;
                QSU__spun_pull_profile_parm(&t, spun, &c);
                svec* point = QCU_new_svec(surface, c.pvec, t, 0.0);
                QSU__spun_rotate_svec(point, w, spun);
                list.add(point, nullptr);
            }
            return QSU_extremes_listed;
        case 1:
            list.add(nullptr, whole_profile_line(spun, &start, w, d));
            return QSU_extremes_listed;
        case 2:
            return unbounded_or_none(spun->profile);
        default:
            return QSU_extremes_no_answer;
    }
}

// ---------------------------------------------------------------- offsets

// Moves a LINE's root or a CIRCLE's centre; false for another kind.
static bool move_curve_root(node* curve, vector by)
{
    // Must come before the writes below, so that a node which needs logging is recorded with its
    // old contents.
    DS_log_if_old(curve);
    switch (DS_node_type(curve)) {
        case LINE_nt:
            reinterpret_cast<LINE_s*>(curve)->pvec = reinterpret_cast<LINE_s*>(curve)->pvec + by;
            return true;
        case CIRCLE_nt:
            reinterpret_cast<CIRCLE_s*>(curve)->centre = reinterpret_cast<CIRCLE_s*>(curve)->centre + by;
            return true;
        default:
            return false;
    }
}

// Tests the normal at the curve's start point and takes it for the whole curve. False also comes
// back on failure, so callers must look at `status` first; it is written only on failure and has
// to be 0 on entry.
static bool QSU__extreme_curve_faces_along(int* status, const QSU_extreme_t* n, vector d, node* underlying)
{
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, n->curve);
    svec s{};
    vector normal = null_vector;
    if (QCS_svec_from_cvec(&s, underlying, &start) != 0) {
        *status = QSU_extremes_no_answer;
        return false;
    }
    // An offset lies on the side of its underlying surface's oriented
    // normal, so that is the normal that says which way a curve moves.
    const int found = QSU_normal(&normal, &s, true);
    // Code 1 is accepted as long as it came with a normal; any other non-zero code is a failure.
    if (found != 0 && (found != 1 || vector_is_null(normal))) {
        *status = QSU_extremes_no_answer;
        return false;
    }
    return dot(normal, d) > 0.0;
}

static int QSU__offset_swept_extremes(extreme_list& list, vector d, const svec* hint, node* surface)
{
    auto* offset = reinterpret_cast<OFFSET_SURF_s*>(surface);
    const double delta = offset->offset;
    svec at = *hint;
    vector n = null_vector;
    if (QSU_normal(&n, &at, true) == 2 || vector_is_null(n)) return QSU_extremes_no_answer;
    // Stepping back by the offset along the normal gives the matching point of the underlying
    // surface, which serves as the hint there; u and v are carried over.
    svec under{offset->surface, hint->pvec - delta * n, hint->u, hint->v};
    QSU_extreme_t inner{};
    const int result = QSU_surface_extremes_along(&inner, d, &under, offset->surface, NULL_DOUBLE);
    if (result == QSU_extremes_level) {
        // On a level surface the normal runs along d or against it, so the height changes by plus
        // or minus the offset. An offset of 0.5 with the normal against d moves the point by -0.5
        // d.
        const double sign = dot(d, n) > 0.0 ? 1.0 : -1.0;
        svec* point = inner.svec;
        // The svec made by the inner call is reused: it is renamed to the offset surface and
        // listed without a new allocation.
        point->surface = surface;
        point->pvec = point->pvec + (sign * delta) * d;
        list.add(point, nullptr);
        return result;
    }
    if (result != QSU_extremes_listed) return result;
    for (QSU_extreme_t* k = &inner; k != nullptr; k = k->next) {
        // Nodes without a curve are passed over, including a first node the inner call left
        // cleared.
        if (k->curve == nullptr) continue;
        int status = 0;
        const bool along = QSU__extreme_curve_faces_along(&status, k, d, offset->surface);
        if (status != 0) return QSU_extremes_no_answer;
        if (!move_curve_root(k->curve, (along ? delta : -delta) * d)) return QSU_extremes_no_answer;
        list.add(nullptr, k->curve);
    }
    return QSU_extremes_listed;
}

// Solves on the underlying spun surface and carries the result over: points through their
// parameters, circles and lines by a shift along d, and a level surface by a shift of its one
// point.
static int offset_spun_surf_extreme(extreme_list& list, vector d, node* surface)
{
    auto* offset = reinterpret_cast<OFFSET_SURF_s*>(surface);
    const double delta = offset->offset;
    QSU_extreme_t inner{};
    const int result = QSU_surface_extremes_along(&inner, d, nullptr, offset->surface, NULL_DOUBLE);
    if (result == QSU_extremes_listed) {
        for (QSU_extreme_t* k = &inner; k != nullptr; k = k->next) {
            if (k->svec != nullptr) {
                svec* point = k->svec;
                // The offset point is found by evaluating the offset surface at the same u and v,
                // so both must be known first; failing that, the whole enquiry gives up.
                if (QSU_parameterise_svec(point) != 0 || point->u == NULL_DOUBLE || point->v == NULL_DOUBLE)
                    return QSU_extremes_no_answer;
                svec moved{};
                if (QSU_svec_at_parms(&moved, nullptr, 0, 0, point->u, point->v, surface, false, false) != 0)
                    return QSU_extremes_no_answer;
                list.add(QCU_new_svec(surface, moved.pvec, point->u, point->v), nullptr);
            } else if (k->curve != nullptr) {
                const int type = DS_node_type(k->curve);
                // Kinds that `move_curve_root` cannot shift are reported and refused here, which
                // is why its result is not tested below.
                if (type != LINE_nt && type != CIRCLE_nt) {
                    ERR_report(module_name, file_label, "offset_spun_surf_extreme", ERR_mild_internal, 0,
                               "QSU__spun_surf_extreme has returned unexpected curve:\n$node", k->curve);
                    return QSU_extremes_no_answer;
                }
                int status = 0;
                const bool along = QSU__extreme_curve_faces_along(&status, k, d, offset->surface);
                if (status != 0) return QSU_extremes_no_answer;
                move_curve_root(k->curve, (along ? delta : -delta) * d);
                list.add(nullptr, k->curve);
            }
        }
        return result;
    }
    if (result == QSU_extremes_level) {
        svec* point = inner.svec;
        vector n = null_vector;
        const int found = QSU_normal(&n, point, true);
        if (found != 0 && (found != 1 || vector_is_null(n))) return QSU_extremes_no_answer;
        point->pvec = point->pvec + ((dot(d, n) > 0.0 ? 1.0 : -1.0) * delta) * d;
        point->surface = surface;
        list.add(point, nullptr);
    }
    return result;
}

static int QSU__offset_parametric_extremes(extreme_list& list, vector d, const svec* hint, node* surface,
                                           double level)
{
    auto* offset = reinterpret_cast<OFFSET_SURF_s*>(surface);
    svec under{};
    svec* under_hint = nullptr;
    // The hint is passed down only if it has both parameters and they evaluate on the underlying
    // surface; otherwise the inner call runs without one.
    if (hint != nullptr && hint->u != NULL_DOUBLE && hint->v != NULL_DOUBLE &&
        QSU_svec_at_parms(&under, nullptr, 0, 0, hint->u, hint->v, offset->surface, false, false) == 0)
        under_hint = &under;
    QSU_extreme_t inner{};
    const int result = QSU_surface_extremes_along(&inner, d, under_hint, offset->surface, level);
    for (QSU_extreme_t* k = &inner; k != nullptr; k = k->next) {
        if (k->svec == nullptr) continue;
        svec* point = k->svec;
        if (point->u == NULL_DOUBLE || point->v == NULL_DOUBLE) QSU_parameterise_svec(point);
        if (point->u == NULL_DOUBLE || point->v == NULL_DOUBLE) continue;
        svec moved{};
        // A point that cannot be parameterised or evaluated on the offset surface is left out and
        // the others are kept.
        if (QSU_svec_at_parms(&moved, nullptr, 0, 0, point->u, point->v, surface, false, false) != 0) continue;
        list.add(QCU_new_svec(surface, moved.pvec, point->u, point->v), nullptr);
    }
    return result;
}

// ---------------------------------------------------------------- general method

namespace {

struct general_data {
    node* surface;
    // Together with `p2` spans the plane square to d; a gradient with no part along either one is
    // parallel to d.
    vector p1;
    vector p2;
};

// Rows of the Hessian times a vector.
vector times(const double* H, vector p)
{
    return {H[0] * p.x + H[1] * p.y + H[2] * p.z, H[3] * p.x + H[4] * p.y + H[5] * p.z,
            H[6] * p.x + H[7] * p.y + H[8] * p.z};
}

// Sets up three conditions for an extreme: the point is on the surface, and the gradient has no
// part along p1 or p2. Since the Hessian is symmetric, the derivative of gradient.p is H p, which
// gives the last two Jacobian rows.
REL_external QSU__extreme_equations(REL_iteration_data* data, double x, double y, double z, void* relation_data)
{
    const auto* g = static_cast<const general_data*>(relation_data);
    double value = 0.0, H[9] = {};
    vector gradient{};
    // The field answers the order it reached (2 with the Hessian); the
    // Jacobian rows need all of it, so anything less is a failure.
    if (QSU_function(&value, &gradient, H, g->surface, {x, y, z}, 2, NULL_DOUBLE) != 2) return REL_fail;
    const vector h1 = times(H, g->p1), h2 = times(H, g->p2);
    // Where both rows vanish the surface is flat across d, and the Jacobian would have no use for
    // its last two equations. The iteration stops instead, and the caller checks the point by its
    // normal.
    if (norm(snapped(h1)) <= RES_linear() && norm(snapped(h2)) <= RES_linear()) return REL_stop;
    data->f_1 = value;
    data->f_2 = dot(gradient, g->p1);
    data->f_3 = dot(gradient, g->p2);
    data->grad_1 = gradient;
    data->grad_2 = h1;
    data->grad_3 = h2;
    return REL_proceed_normally;
}

}  // namespace

// Predicts a start point from the curvature at the hint, then solves for a surface point whose
// gradient is parallel to d. Without a hint there is nowhere to start and no answer is given.
static int QSU__general_surf_extreme(extreme_list& list, vector d, const svec* hint, node* surface)
{
    if (hint == nullptr) return QSU_extremes_no_answer;
    // An offset has a record layout of its own; any other kind is read through PLANE_s, which
    // relies on `sense` sitting at the same place in the kinds that get here.
    const char sense = DS_node_type(surface) == OFFSET_SURF_nt
                           ? reinterpret_cast<const OFFSET_SURF_s*>(surface)->sense
                           : reinterpret_cast<const PLANE_s*>(surface)->sense;
    vector start = hint->pvec;
    svec at = *hint;
    vector n = null_vector;
    if (QSU_normal(&n, &at, true) == 0 && !vector_is_null(n)) {
        if (sense == '-') n = -n;
        vector t = d - dot(d, n) * n;
        // With n already along d there is no direction of steepest climb, so an arbitrary one
        // square to d is used to measure the curvature.
        t = norm(t) > RES_linear() ? MAT_normalise(t) : MAT_perpendicular(d);
        double kappa = 0.0;
        if (QSU_normal_curvature(&kappa, &at, t) == 0) {
            // Steps as on a sphere that has this curvature. With kappa = 0.5, the hint at (2,0,0),
            // n = (1,0,0) and d = (0,0,1), it lands on (0,0,2). A nearly flat surface steps by d -
            // n alone, which avoids dividing by zero.
            const vector displaced =
                std::fabs(kappa) <= RES_linear() ? hint->pvec + (d - n) : hint->pvec + (1.0 / kappa) * (d - n);
            REL_su_est_s estimate{};
            REL_est_parms_near_svec(&estimate, hint, displaced - hint->pvec);
            svec moved{};
            int status = 0;
            // The predicted point is relaxed back onto the surface; if that fails, the prediction
            // itself starts the solve.
            start = REL_to_surface(&moved, &status, 0, &estimate) ? moved.pvec : displaced;
        }
    }
    general_data data{surface, MAT_perpendicular(d), null_vector};
    data.p2 = cross(d, data.p1);
    REL_iteration_data work{};
    REL_init_iteration_data(&work);
    vector solution = null_vector;
    const int result = REL_to_three_equations(&solution, &work, start, QSU__extreme_equations, &data);
    switch (result) {
        case REL_impl_converged_normally:
            list.add(QCU_new_svec(surface, solution, NULL_DOUBLE, NULL_DOUBLE), nullptr);
            return QSU_extremes_listed;
        case REL_impl_singular:
            return QSU_extremes_unbounded;
        case REL_impl_unstable:
            // An unstable solution is kept only when it is no lower along d than the hint.
            if (dot(solution - hint->pvec, d) < 0.0) return QSU_extremes_no_answer;
            list.add(QCU_new_svec(surface, solution, NULL_DOUBLE, NULL_DOUBLE), nullptr);
            return QSU_extremes_listed;
        case REL_impl_stopped_by_ext: {
            svec* point = QCU_new_svec(surface, solution, NULL_DOUBLE, NULL_DOUBLE);
            vector m = null_vector;
            if (QSU_normal(&m, point, true) != 0 || vector_is_null(m)) return QSU_extremes_no_answer;
            if (sense == '-') m = -m;
            const vector x = snapped(cross(snapped(m), snapped(d)));
            // A point where the iteration stopped has not met the equations, so its normal must be
            // parallel to d and point the same way; a lowest point fails on the sign.
            if (dot(x, x) > RES_angular_squared() || dot(m, d) <= 0.0) return QSU_extremes_no_answer;
            list.add(point, nullptr);
            return QSU_extremes_listed;
        }
        default:
            return QSU_extremes_no_answer;
    }
}

// ---------------------------------------------------------------- dispatch

static int extremes_along(QSU_extreme_t* first, vector d, svec* hint, node* surface, double level, int depth)
{
    // Done ahead of any test, so that an early return still leaves the caller a valid node that
    // holds nothing.
    first->curve = nullptr;
    first->svec = nullptr;
    first->next = nullptr;
    first->flag = 0;
    if (surface == nullptr && hint != nullptr) surface = hint->surface;
    if (surface == nullptr || depth > 64) return QSU_extremes_no_answer;
    extreme_list list{first, first};
    svec any{};
    // Finds a point of the surface only for the cases that need one. `any` lives in this frame, so
    // the methods list new svecs built from it and not its address.
    const auto hint_or_any = [&]() -> svec* {
        if (hint != nullptr) return hint;
        if (QSU_any_svec(&any, surface) != 0) return nullptr;
        return &any;
    };
    switch (DS_node_type(surface)) {
        case PLANE_nt: {
            // Only a level plane needs a point to represent it; a tilted one is unbounded whatever
            // the hint, so no point is sought for it.
            svec* h = parallel(d, reinterpret_cast<const PLANE_s*>(surface)->normal) ? hint_or_any() : hint;
            if (h == nullptr && parallel(d, reinterpret_cast<const PLANE_s*>(surface)->normal))
                return QSU_extremes_no_answer;
            return plane_extremes(list, d, h, surface);
        }
        case CYLINDER_nt: {
            svec* h = hint_or_any();
            if (h == nullptr) return QSU_extremes_no_answer;
            return cylinder_extremes(list, d, h, surface);
        }
        case CONE_nt:
            return cone_extremes(list, d, surface);
        case SPHERE_nt:
            return sphere_extremes(list, d, surface);
        case TORUS_nt:
            return torus_extremes(list, d, surface);
        case PIPE_nt: {
            auto* pipe = reinterpret_cast<PIPE_s*>(surface);
            return QSU__pipe_extremes(list, d, pipe->spine, pipe->radius, surface);
        }
        case BLENDED_EDGE_nt: {
            auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(surface);
            // The range may be signed, and only its size is the radius of the tube around the
            // spine.
            return QSU__pipe_extremes(list, d, blend->spine, std::fabs(blend->range[0]), surface);
        }
        case OFFSET_SURF_nt: {
            node* under = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
            // A null underlying surface is given type 0 so that its node type is not read; it
            // falls to the general method.
            switch (under == nullptr ? 0 : DS_node_type(under)) {
                case PARASURF_nt:
                case CPS_nt:
                case B_SURFACE_nt:
                    // Gets the caller's hint as it is, null included, since this method can work
                    // without one.
                    return QSU__offset_parametric_extremes(list, d, hint, surface, level);
                case SWEPT_SURF_nt: {
                    svec* h = hint_or_any();
                    if (h == nullptr) return QSU_extremes_no_answer;
                    return QSU__offset_swept_extremes(list, d, h, surface);
                }
                case SPUN_SURF_nt:
                    return offset_spun_surf_extreme(list, d, surface);
                default:
                    return QSU__general_surf_extreme(list, d, hint_or_any(), surface);
            }
        }
        case PARASURF_nt:
        case CPS_nt:
            return QSU_extremes_no_answer;
        case SWEPT_SURF_nt: {
            svec* h = hint_or_any();
            if (h == nullptr) return QSU_extremes_no_answer;
            return QSU__swept_surf_extreme(list, d, h, surface);
        }
        case SPUN_SURF_nt:
            return QSU__spun_surf_extreme(list, d, surface, hint);
        case PE_SURF_nt:
            // This kind and the B-surface fill the first node themselves and do not use `list`.
            return QSU__pe_surf_extreme(first, d, reinterpret_cast<PE_SURF_s*>(surface), level);
        case B_SURFACE_nt:
            return QSU__b_surf_extreme(first, d, reinterpret_cast<B_SURFACE_s*>(surface));
        default:
            return QSU__general_surf_extreme(list, d, hint_or_any(), surface);
    }
}

int QSU_surface_extremes_along(QSU_extreme_t* first, vector d, svec* hint, node* surface, double level)
{
    // Offsets recurse onto what they offset: the nesting is counted so that
    // a chain of offsets from a damaged file ends.
    thread_local int nesting = 0;
    // The destructor lowers the count on any way out of the call, so an early return inside the
    // methods cannot leave it raised for later enquiries.
    struct nest {
        nest() { ++nesting; }
        ~nest() { --nesting; }
    } guard;
    // The outermost call has depth 0 and an offset's underlying surface depth 1; a chain that
    // reaches depth 65 gets no answer.
    return extremes_along(first, d, hint, surface, level, nesting - 1);
}
