// QCS_INSIDE_LOOP: point in a loop of bounded curves by rays in the
// surface's parameter space, and the class of the loop.
//
// One call runs passes. A pass aims every unresolved ray at a point of the
// loop, walks every curve as chords recording the rays' crossings and the
// loop's seam windings, and resolves. A pass that leaves rays open splits
// the pieces they aimed at, so that the next pass aims elsewhere; each
// mode's passes are bounded by the number of pieces in use. A resolved ray
// keeps its target and crossings for the rest of the call. Gaps between
// the curves of a tolerant loop are closed by straight gap chords, whose
// crossings are never trusted to decide a ray, and overlaps are trimmed.
// All work memory belongs to the call and is released before it returns;
// the loop-type ray's direction code switched for a retry is always put
// back.
#include "kernel/geometry/qcs.h"

#include "kernel/maths/spl.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QCS";
constexpr const char* file_label = "QCS_INSIDE_LOOP";

// Differences below 1e-18 count as exact zeros, so rounding noise adds nothing to a distance.
double snapped(double d) { return std::fabs(d) < 1e-18 ? 0.0 : d; }

double distance(vector a, vector b)
{
    const double dx = snapped(a.x - b.x), dy = snapped(a.y - b.y), dz = snapped(a.z - b.z);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Work storage: local up to N elements, temporary memory beyond; zeroed.
template <class T, int N>
class work_array {
public:
    // Storage is chosen once, here: n <= N uses local_, anything larger a temporary block of n
    // elements. The loop below clears the local elements only, so a caller that depends on
    // starting values in the larger case has to know what DS_alloc hands back.
    explicit work_array(int n)
        : data_(n <= N ? local_ : static_cast<T*>(DS_alloc(n * static_cast<int>(sizeof(T)), 2, nullptr)))
    {
        if (data_ == local_)
            for (int i = 0; i < N; ++i) local_[i] = T{};
    }
    ~work_array()
    {
        // Only a block obtained from DS_alloc is released; local_ goes with the object.
        if (data_ != local_) DS_free(data_);
    }
    // Copying is ruled out because data_ may point into the object's own local_, or own a block
    // that two destructors would then free.
    work_array(const work_array&) = delete;
    work_array& operator=(const work_array&) = delete;
    T* get() { return data_; }
    bool is_local() const { return data_ == local_; }

private:
    T local_[N];
    T* data_;
};

// Reads the sense through PLANE_s whatever the surface type, so it relies on surface nodes sharing
// that field's position.
char surface_sense(node* surface) { return reinterpret_cast<PLANE_s*>(surface)->sense; }

// Frees the items and then the list. Items are numbered from 1, hence the loop bounds; a null list
// is accepted.
void free_pointer_list(LIST_s* list)
{
    if (list == nullptr) return;
    for (int i = 1; i <= list->list_length; ++i) DS_free(LIS_pointer_at(list, i));
    LIS_free(list);
}

// Empties a ray's crossings (the list stays).
void empty_crossings(QCS__ray* ray)
{
    // A missing or already empty list is left alone. Otherwise the list is freed with its records
    // and a new one put in its place, so callers must not hold on to the old list pointer.
    if (ray->crossings == nullptr || ray->crossings->list_length == 0) return;
    free_pointer_list(ray->crossings);
    ray->crossings = LIS_create(LIS_pointer_type, LIS_temporary);
}

// Tells whether the line at constant x (direction 0 for u, 1 for v) can be treated as an ordinary
// parameter line. In a periodic direction a value within linear resolution of either end of the
// range lies on the seam, where the same curve has two parameter values, and the answer is false.
bool QCS__is_parm_line(node* surface, double x, int direction)
{
    QSU_p_space_class c{};
    QSU_classify_p_space(&c, surface);
    const int start_class = direction == 0 ? c.u_start : c.v_start;
    if (start_class != QSU_periodic) return true;
    const interval range = direction == 0 ? c.u : c.v;
    const double lin = RES_linear();
    return std::fabs(x - range.low) > lin && std::fabs(x - range.high) > lin;
}

// Classifies a curve by its parameter box. A box wider than angular resolution both ways is no
// parameter line. One thin in u, say u 0.5 to 0.5 and v 0 to 1, gives parm_line with u_or_v 0; one
// thin only in v gives 1. A null box or a line on a seam gives unknown, and u_or_v stays 2.
int QCS__bcurve_isoparm(int* u_or_v, node* surface, interval u, interval v)
{
    *u_or_v = 2;
    if (interval_is_null(u) || interval_is_null(v)) return QCS__parm_line_unknown;
    const double ang = RES_angular();
    if (u.high - u.low > ang) {
        // Only v.low and u.low are tested further down, which is enough once the box is known to
        // be thin in that direction.
        if (v.high - v.low > ang) return QCS__non_parm_line;
        if (QCS__is_parm_line(surface, v.low, 1)) {
            *u_or_v = 1;
            return QCS__parm_line;
        }
    } else if (QCS__is_parm_line(surface, u.low, 0)) {
        *u_or_v = 0;
        return QCS__parm_line;
    }
    return QCS__parm_line_unknown;
}

// What stays the same over the passes of one call, bundled for the helpers. The pointers are
// borrowed: data belongs to the entry function, in and approx to QCS__inside_loop_main.
struct test_run {
    QCS__loop_data* data;
    const QCS__loop_inputs* in;
    QCS__bc_approx* approx;
    bool doubly_periodic;
    char sense;
};

// True also when there are no rays, which lets a call without test points or loop-type ray finish
// after one good pass.
bool all_resolved(const QCS__rays& rays)
{
    for (int i = 0; i < rays.n_rays; ++i)
        if (rays.rays[i].status != QCS__ray_resolved) return false;
    return true;
}

bool fire(test_run& run) { return QCS__fire_rays_at_bcurves(run.data, run.approx, run.in, run.doubly_periodic); }

// Gives the loop-type ray a second chance in the next direction. The whole loop is walked again,
// so everything a walk accumulates has to be cleared first. False means the walk itself failed;
// true does not promise that the ray was resolved.
bool try_flipping_ray(test_run& run, QCS_loop_class* result)
{
    QCS__loop_data* data = run.data;
    const int saved = data->pspace.ray_direction;
    QCS__next_ray_direction(data);
    QCS__ray& ray = data->rays.rays[data->rays.loop_type];
    empty_crossings(&ray);
    // Windings and the crossings of open rays are added to by every walk. Left over from the walk
    // before, they would be counted twice.
    data->u_winding = data->v_winding = 0;
    for (int i = 0; i < data->rays.n_rays; ++i)
        if (data->rays.rays[i].status != QCS__ray_resolved) empty_crossings(&data->rays.rays[i]);
    // When no ray can be set up in the new direction nothing is fired and *result keeps its value;
    // this still returns true.
    if (QCS__loop_type_ray(data, 1)) {
        if (!fire(run)) {
            ERR_report(module_name, file_label, "try_flipping_ray", ERR_mild_internal, 0,
                       "QCS__march failure: must fail this pass");
            data->pspace.ray_direction = saved;
            return false;
        }
        *result = QCS__resolve_loop_type(data, run.sense);
    }
    data->pspace.ray_direction = saved;
    return true;
}

// Works out the loop class after a walk and falls back on the flipped ray if that fails. False is
// returned only when the walk of that retry fails.
bool QCS__resolve_loop_class(test_run& run, QCS_loop_class* result)
{
    QCS__loop_data* data = run.data;
    // Without a loop-type ray the class is worked out here until a pass gives one; a class found
    // in an earlier pass is kept.
    if (data->rays.loop_type == NULL_INT) {
        if (*result == QCS_intn_failed || *result == QCS_error) *result = QCS__resolve_loop_type(data, run.sense);
        return true;
    }
    // Once the loop-type ray is resolved the class in *result is final for the call, and later
    // passes serve the test points alone.
    if (data->rays.rays[data->rays.loop_type].status != QCS__ray_resolved) {
        *result = QCS__resolve_loop_type(data, run.sense);
        if (*result == QCS_intn_failed) return try_flipping_ray(run, result);
    }
    return true;
}

// One pass in mode 1 or 2.
bool inside_bcurve_loop(test_run& run, int mode, QCS_loop_class* result)
{
    QCS__loop_data* data = run.data;
    const QCS__loop_inputs* in = run.in;
    QCS__rays& rays = data->rays;
    // The windings start from zero in each pass because the pass walks the complete loop again.
    data->u_winding = data->v_winding = 0;
    bool success = true;
    for (int i = 0; i < rays.n_rays; ++i)
        if (rays.rays[i].status != QCS__ray_resolved) {
            // Open rays start afresh. Resolved ones are skipped so that their crossings survive.
            empty_crossings(&rays.rays[i]);
            rays.rays[i].active = false;
        }
    // With no rays at all the walk is still needed, since the seam windings come from it. With
    // rays, the walk is left out when none could be aimed.
    if (rays.n_rays == 0 || QCS__choose_rays(data, mode, in->is_signed)) {
        if (!fire(run)) {
            ERR_report(module_name, file_label, "inside_bcurve_loop", ERR_mild_internal, 0,
                       "QCS__march failure: must fail this pass");
            return false;
        }
    }
    bool went = true;
    // A signed call wants the class of the loop; an unsigned one asks only whether the loop
    // separates the surface.
    if (in->is_signed) {
        went = QCS__resolve_loop_class(run, result);
    } else {
        *result = QCS__separability(data);
    }
    if (went) {
        // For a single non-separating loop the test points are not resolved and success stays
        // true, so the passes end here even with rays open. For other classes the pass succeeds
        // only if the test points could be resolved and no ray is left open.
        if (*result != QCS_single_non_sep) {
            if (in->results != nullptr && data->n_test_svecs > 0 && *result != QCS_intn_failed)
                if (!QCS__resolve_test_points(in->results, data, run.sense)) success = false;
            success = success && all_resolved(rays);
        }
    } else {
        success = false;
    }
    // This retry does not change success, which was settled above. A ray it resolves keeps that
    // status, so the next pass, if there is one, finds less to do.
    if (in->is_signed && went && rays.loop_type != NULL_INT &&
        rays.rays[rays.loop_type].status != QCS__ray_resolved)
        try_flipping_ray(run, result);
    if (success) return true;
    for (int i = 0; i < rays.n_rays; ++i) {
        QCS__ray& ray = rays.rays[i];
        // Only an open ray that was really aimed has a piece to split; one without a piece or a
        // target point is passed over.
        if (ray.status == QCS__ray_resolved || ray.sbc == nullptr || vector_is_null(ray.point.pvec)) continue;
        QCS__sorted_bcurve* cursor = ray.sbc;
        // The piece is cut at the very point the ray aimed at, given as curve, position and
        // parameter.
        const cvec at{ray.curve, ray.point.pvec, ray.point.t};
        QCS__split_sorted_bcurve(&cursor, &data->sort, &at);
    }
    return false;
}

// Turns the rays of the test points round one at a time and walks the loop after each successful
// turn.
bool QCS__fire_flipped_rays(test_run& run)
{
    bool fired = true;
    QCS__rays& rays = run.data->rays;
    for (int i = 0; i < rays.n_rays; ++i) {
        // The loop-type ray is left out: its retry goes through try_flipping_ray, which changes
        // the direction code instead.
        if (i == rays.loop_type) continue;
        if (QCS__flip_ray(&rays.rays[i])) fired = fire(run);
    }
    return fired;
}

// Runs the passes for one set of curves. It builds the per-curve records and the rays, tries mode
// 1 and then mode 2, and tears the rays down again. It can be called twice on the same data, as
// the bridging retry does, because the rays and the sorted pieces are set up anew each time; the
// caller has to zero the windings in between.
QCS_loop_class QCS__inside_loop_main(QCS__loop_data* data, const QCS__loop_inputs* in, char sense, bool doubly_periodic)
{
    QCS_loop_class result = QCS_error;
    const int n = in->n_curves;
    work_array<unsigned char, 10> senses(n);
    work_array<double, 10> tolerances(n);
    work_array<QCS__bc_approx, 40> approx(n);
    // Ten elements beyond the curve count leave room for pieces made by splitting.
    work_array<QCS__sorted_bcurve, 50> sorted(n + 10);
    const double half_session = RES_session_linear() / 2;
    for (int i = 0; i < n; ++i) {
        // Any non-zero sense becomes 1, and a missing array means that all curves run along the
        // loop.
        senses.get()[i] = in->senses != nullptr ? (in->senses[i] != 0 ? 1 : 0) : 1;
        tolerances.get()[i] = in->curve_tols != nullptr ? in->curve_tols[i] : NULL_DOUBLE;
    }
    (void)half_session;
    QCS__rays& rays = data->rays;
    if (in->is_signed && data->pspace.ray_direction != 4) {
        // The loop-type ray takes the slot after the test points: with 3 points the rays 0 to 2
        // belong to them, loop_type is 3 and n_rays is 4. Ray i therefore always belongs to test
        // point i.
        rays.loop_type = data->n_test_svecs;
        rays.n_rays = data->n_test_svecs + 1;
    } else {
        // An unsigned call, or direction code 4, has no loop-type ray; NULL_INT marks that for the
        // code that checks the index.
        rays.loop_type = NULL_INT;
        rays.n_rays = data->n_test_svecs;
    }
    for (int i = 0; i < n; ++i) {
        QCS__bc_approx& a = approx.get()[i];
        a.curve = in->bcurves[i].start->curve;
        a.tolerance = tolerances.get()[i];
        a.sense = senses.get()[i] != 0;
        const interval u = in->u_intervals != nullptr ? in->u_intervals[i] : null_interval;
        const interval v = in->v_intervals != nullptr ? in->v_intervals[i] : null_interval;
        a.isoparm = QCS__bcurve_isoparm(&a.u_or_v, data->surface, u, v);
        a.polyline = in->polylines != nullptr ? in->polylines[i] : nullptr;
        a.near_mid = QCS__null_point;
        a.exact_mid = QCS__null_point;
        // A polyline is a run of records of seven doubles. The record whose seventh value is
        // NULL_DOUBLE is the last of the run, and the record after it holds the near-middle point
        // as position, u, v and t. With three records in the run, the loop advances p by 14, the
        // step after it by 7 more, and the point is read from offset 21.
        if (a.polyline != nullptr) {
            const double* p = a.polyline;
            for (int k = 0; k < 100000 && p[6] != NULL_DOUBLE; ++k) p += 7;
            p += 7;
            a.near_mid = {{p[0], p[1], p[2]}, p[3], p[4], p[5]};
        }
        // The pieces are chained in loop order to begin with, one per curve, and the last has no
        // successor. Each points at its record in approx, so that array has to outlive the walk.
        QCS__sorted_bcurve& s = sorted.get()[i];
        s.next = i + 1 < n ? &sorted.get()[i + 1] : nullptr;
        s.bc = in->bcurves[i];
        s.bc_approx = &a;
        s.split_at = -1;
    }
    // On a later try a signed call moves on to the next ray direction, so that it does not repeat
    // the one that failed.
    if (in->is_signed && !in->first_try) QCS__next_ray_direction(data);
    // At least one element is asked for, which keeps rays.rays a valid pointer when there are no
    // rays.
    work_array<QCS__ray, 16> ray_array(rays.n_rays > 0 ? rays.n_rays : 1);
    rays.rays = ray_array.get();
    for (int i = 0; i < rays.n_rays; ++i) {
        // The pointer is cleared before QCS__fresh_ray so that the reset is not handed whatever
        // the storage held. The list is attached only afterwards.
        rays.rays[i].crossings = nullptr;
        QCS__fresh_ray(&rays.rays[i]);
        rays.rays[i].crossings = LIS_create(LIS_pointer_type, LIS_temporary);
    }
    data->sort = {20, 0, n + 10, n, 0, n > 0 ? sorted.get() : nullptr};
    // The sense bytes the walk uses are this call's own copies.
    QCS__loop_inputs own = *in;
    own.senses = senses.get();
    test_run run{data, &own, approx.get(), doubly_periodic, sense};
    // Reordering is kept to the first try; later tries walk the curves in the caller's order. With
    // fewer than two curves there is nothing to order.
    if (in->first_try && n >= 2) QCS__order_sorted_bcurves(data, &own, approx.get());

    bool success = false;
    // The bound is read again before each pass, so pieces added by a split allow further passes.
    // If n_used is 0, neither mode runs a pass and the result is QCS_intn_failed.
    for (int pass = 0; !success && pass < data->sort.n_used; ++pass) success = inside_bcurve_loop(run, 1, &result);
    for (int pass = 0; !success; ++pass) {
        if (pass >= data->sort.n_used) {
            result = QCS_intn_failed;
            break;
        }
        success = inside_bcurve_loop(run, 2, &result);
        // After a failed mode 2 pass the test rays are tried the other way round, if the caller
        // allows it. Success then also needs every ray resolved, the loop-type ray included, so an
        // open class cannot slip through.
        if (!success && rays.flip != QCS_flip_disallowed) {
            if (QCS__fire_flipped_rays(run))
                success = in->results != nullptr && data->n_test_svecs > 0 &&
                          QCS__resolve_test_points(in->results, data, sense) && all_resolved(rays);
            // Rays that turning did not help are turned back, and the next pass starts from their
            // original direction. Resolved rays stay as they are, since their crossings belong to
            // the turned direction.
            if (!success)
                for (int i = 0; i < rays.n_rays; ++i)
                    if (rays.rays[i].flipped && rays.rays[i].status != QCS__ray_resolved)
                        QCS__flip_ray(&rays.rays[i]);
        }
    }
    // The crossings are freed here on success and failure alike. rays.rays is cleared because it
    // points into ray_array, which ends with this function.
    for (int i = 0; i < rays.n_rays; ++i) {
        free_pointer_list(rays.rays[i].crossings);
        rays.rays[i].crossings = nullptr;
        QCS__fresh_ray(&rays.rays[i]);
    }
    rays.rays = nullptr;
    return result;
}

// End and start of curve i in loop direction.
const cvec* loop_end(const QCS__loop_inputs* in, int i)
{
    // A curve with sense 0 is run backwards, so its end in the loop is the stored start.
    // Loop_start mirrors this.
    const bool along = in->senses == nullptr || in->senses[i] != 0;
    return along ? in->bcurves[i].end : in->bcurves[i].start;
}
const cvec* loop_start(const QCS__loop_inputs* in, int i)
{
    const bool along = in->senses == nullptr || in->senses[i] != 0;
    return along ? in->bcurves[i].start : in->bcurves[i].end;
}

// An absent array and an unset entry both mean an exact curve or vertex, which gets half the
// session's linear resolution.
double tolerance_of(const double* tols, int i)
{
    const double t = tols != nullptr ? tols[i] : NULL_DOUBLE;
    return t == NULL_DOUBLE ? RES_session_linear() / 2 : t;
}

// Finds the surface parameters of a curve point. u and v are preset to NULL_DOUBLE so that it
// shows afterwards whether the conversion supplied them; if either is missing the point is
// parameterised separately. Returns false when no full pair is found, in which case *out may
// already have been written.
bool lift(QCS__point* out, node* surface, const cvec* c)
{
    // Work is done on a copy because c is const, and t is taken from the copy after the call.
    cvec copy = *c;
    svec s{};
    s.u = s.v = NULL_DOUBLE;
    if (QCS_svec_from_cvec(&s, surface, &copy) == 2) return false;
    if ((s.u == NULL_DOUBLE || s.v == NULL_DOUBLE) && QSU_parameterise_svec(&s) != 0) return false;
    *out = {c->pvec, s.u, s.v, copy.t};
    return s.u != NULL_DOUBLE && s.v != NULL_DOUBLE;
}

// A straight parameter-space bridge from A to B within the tolerance.
bool QCS__bridge_gap(bounded_curve* bridge, interval* u, interval* v, node* surface, const svec& a, const svec& b,
                double tolerance, cvec** made)
{
    // The two parameter pairs, in the order from a to b. The bridge therefore runs from t 0 at a
    // to t 1 at b.
    const double points[4] = {a.u, a.v, b.u, b.v};
    B_CURVE_s* line = SPL_interpolate_pvecs(points, 2, nullptr, 0, nullptr, 0, nullptr, true, DS_temporary);
    if (line == nullptr) return false;
    SP_CURVE_s* sp = GDS_create_sp_curve(line, surface, DS_temporary);
    if (sp == nullptr) return false;
    auto* curve = reinterpret_cast<node*>(sp);
    // Both ends can fit while the line between them goes the long way round the surface. The three
    // inner samples each have to lie within tolerance of both ends, which throws out such a line.
    for (double t : {0.25, 0.5, 0.75}) {
        cvec c{};
        if (QCU_cvec_at_parm(&c, nullptr, 0, t, curve) > 2 || distance(c.pvec, a.pvec) > tolerance ||
            distance(c.pvec, b.pvec) > tolerance) {
            DS_free(sp);
            return false;
        }
    }
    // On success the caller owns both cvecs and the curve they share, and has to free all three.
    made[0] = QCU_new_cvec(curve, a.pvec, 0.0);
    made[1] = QCU_new_cvec(curve, b.pvec, 1.0);
    *bridge = CNS_bcurve_of_cvecs(made[0], made[1]);
    *u = {std::fmin(a.u, b.u), std::fmax(a.u, b.u)};
    *v = {std::fmin(a.v, b.v), std::fmax(a.v, b.v)};
    return true;
}

// The bridging retry of a loop of parameter lines; `QCS_intn_failed` when
// it is given up.
QCS_loop_class bridging_retry(QCS__loop_data* data, const QCS__loop_inputs* in, char sense, bool doubly_periodic)
{
    const int n = in->n_curves;
    node* surface = data->surface;
    const double ang = RES_angular(), lin = RES_linear();
    bool all_u = true, all_v = true;
    work_array<bounded_curve, 20> bridges(n);
    work_array<interval, 20> bu(n);
    work_array<interval, 20> bv(n);
    work_array<unsigned char, 20> has(n);
    work_array<cvec*, 40> made(2 * n);
    for (int i = 0; i < 2 * n; ++i) made.get()[i] = nullptr;
    int n_bridges = 0;
    bool give_up = false;
    // Looks at each junction in turn and either accepts it as closed, bridges it, or gives up the
    // whole retry.
    for (int i = 0; i < n && !give_up; ++i) {
        const interval u = in->u_intervals != nullptr ? in->u_intervals[i] : null_interval;
        const interval v = in->v_intervals != nullptr ? in->v_intervals[i] : null_interval;
        all_u = all_u && !interval_is_null(u) && u.high - u.low <= ang;
        all_v = all_v && !interval_is_null(v) && v.high - v.low <= ang;
        // The loop qualifies only while one direction is constant on all curves so far. A curve of
        // constant u followed by one of constant v clears both flags and ends the retry. A null
        // box clears its flag too.
        if (!all_u && !all_v) {
            give_up = true;
            break;
        }
        const int next = i + 1 < n ? i + 1 : 0;
        const cvec* A = loop_end(in, i);
        const cvec* B = loop_start(in, next);
        const double gap = distance(A->pvec, B->pvec);
        // Ends within linear resolution count as joined and need no bridge.
        if (gap <= lin) continue;
        // vertex_tols is read without a test; the entry function starts this retry only when the
        // array is given.
        const double s = in->vertex_tols[i];
        svec sa{}, sb{};
        // A bridge needs a vertex tolerance that is set, a gap no wider than twice that tolerance,
        // and both ends lying on the surface within the same distance.
        if (s == NULL_DOUBLE || gap > 2 * s || !COI_pvec_surface_apprx(&sa, A->pvec, surface, 2 * s, true) ||
            !COI_pvec_surface_apprx(&sb, B->pvec, surface, 2 * s, true) || QSU_parameterise_svec(&sa) != 0 ||
            QSU_parameterise_svec(&sb) != 0) {
            give_up = true;
            break;
        }
        const double up = data->pspace.u_period, vp = data->pspace.v_period;
        // The shift moves b by one period towards the other side of a. With period 6.28, a at 6.2
        // and b at 0.1, the difference is -6.1, so du is +6.28 and b goes to 6.38: the bridge then
        // spans 0.18 instead of 6.1. A direction without a period gets no shift.
        const double du = sb.u - sa.u <= ang ? (up == NULL_DOUBLE ? 0 : up) : (up == NULL_DOUBLE ? 0 : -up);
        const double dv = sb.v - sa.v <= ang ? (vp == NULL_DOUBLE ? 0 : vp) : (vp == NULL_DOUBLE ? 0 : -vp);
        // Up to four ways to join the ends: directly, round u, round v, and round both. Those
        // needing a period that the surface lacks are switched off.
        struct variant {
            bool use;
            double du, dv;
        } variants[4] = {{true, 0, 0}, {up != NULL_DOUBLE, du, 0}, {vp != NULL_DOUBLE, 0, dv},
                         {up != NULL_DOUBLE && vp != NULL_DOUBLE, du, dv}};
        int successes = 0;
        for (const variant& w : variants) {
            if (!w.use) continue;
            svec b = sb;
            b.u += w.du;
            b.v += w.dv;
            bounded_curve bc{};
            interval iu{}, iv{};
            cvec* pair[2] = {nullptr, nullptr};
            if (QCS__bridge_gap(&bc, &iu, &iv, surface, sa, b, 2 * s, pair)) {
                ++successes;
                // The first fit is stored at once under its junction, so the cleanup at the end
                // finds it even if a second fit makes the junction ambiguous.
                if (successes == 1) {
                    bridges.get()[i] = bc;
                    bu.get()[i] = iu;
                    bv.get()[i] = iv;
                    made.get()[2 * i] = pair[0];
                    made.get()[2 * i + 1] = pair[1];
                } else {
                    // A further fit is only counted, so its curve and both cvecs are released
                    // here.
                    DS_free(pair[0]->curve);
                    DS_free(pair[0]);
                    DS_free(pair[1]);
                }
            }
        }
        // Exactly one way must fit. With none the gap cannot be closed, and with two or more it is
        // undecided which way the loop goes round.
        if (successes != 1) {
            give_up = true;
            break;
        }
        has.get()[i] = 1;
        ++n_bridges;
    }
    QCS_loop_class result = QCS_intn_failed;
    // Without a bridge the loop would be the same one that has just failed, so it is not run
    // again.
    if (!give_up && n_bridges > 0) {
        const int m = n + n_bridges;
        work_array<bounded_curve, 20> curves(m);
        work_array<unsigned char, 20> senses(m);
        work_array<interval, 20> us(m);
        work_array<interval, 20> vs(m);
        work_array<double, 20> r(m);
        work_array<double, 20> s(m);
        const double half = RES_session_linear() / 2;
        int k = 0;
        // Each bridge goes straight after the curve whose end it starts from. Four curves with a
        // gap after curve 1 become 0, 1, bridge, 2, 3.
        for (int i = 0; i < n; ++i) {
            curves.get()[k] = in->bcurves[i];
            senses.get()[k] = in->senses != nullptr ? in->senses[i] : 1;
            us.get()[k] = in->u_intervals[i];
            vs.get()[k] = in->v_intervals[i];
            r.get()[k] = in->curve_tols != nullptr ? in->curve_tols[i] : NULL_DOUBLE;
            s.get()[k++] = half;
            if (!has.get()[i]) continue;
            curves.get()[k] = bridges.get()[i];
            // A bridge was built from the end of curve i to the start of the next, so it always
            // runs along the loop.
            senses.get()[k] = 1;
            us.get()[k] = bu.get()[i];
            vs.get()[k] = bv.get()[i];
            // Bridges get the tolerance of an exact curve, and so do all vertices, because the
            // wide gaps have been closed by real curves.
            r.get()[k] = half;
            s.get()[k++] = half;
        }
        QCS__loop_inputs bridged = *in;
        bridged.bcurves = curves.get();
        bridged.n_curves = m;
        bridged.senses = senses.get();
        bridged.u_intervals = us.get();
        bridged.v_intervals = vs.get();
        bridged.curve_tols = r.get();
        bridged.vertex_tols = s.get();
        // The polylines are indexed by the original curve numbers, which no longer match once
        // bridges are inserted.
        bridged.polylines = nullptr;
        data->u_winding = data->v_winding = 0;
        result = QCS__inside_loop_main(data, &bridged, sense, doubly_periodic);
    }
    // Every bridge made, also one of a junction that was given up.
    for (int i = 0; i < n; ++i)
        if (made.get()[2 * i] != nullptr) {
            DS_free(made.get()[2 * i]->curve);
            DS_free(made.get()[2 * i]);
            DS_free(made.get()[2 * i + 1]);
        }
    return result;
}

// Gives every test point its surface parameters, writing them into the caller's svecs. Stops at
// the first point that has none; the chord list is created only after the loop, so a failure
// leaves nothing to free.
bool init_data(QCS__loop_data* data, svec** test_svecs, int n)
{
    data->test_svecs = test_svecs;
    data->n_test_svecs = n;
    for (int i = 0; i < n; ++i) {
        svec* s = test_svecs[i];
        if (QSU_parameterise_svec(s) != 0 || s->u == NULL_DOUBLE || s->v == NULL_DOUBLE) {
            ERR_report(module_name, file_label, "init_data", ERR_mild_internal, 0,
                       "Unable to find parameters for test svec $=svec", static_cast<const void*>(s));
            return false;
        }
        // The parameters are brought into the base range unless the parameter space is marked
        // open.
        if (!data->pspace.open) QSU_pull_parms_into_range(&s->u, &s->v, data->surface);
    }
    data->extra_chords = LIS_create(LIS_pointer_type, LIS_temporary);
    return true;
}

}  // namespace

// Records a straight chord across a gap as if it were part of the loop: first its effect on the
// windings, then its crossings with the open rays. Start and end need valid u and v.
void QCS__process_gap_chord(QCS__loop_data* data, const QCS__point* start, const QCS__point* end)
{
    const QCS__pspace_info& info = data->pspace;
    int counts[2] = {0, 0};
    const double s[2] = {start->u, start->v}, e[2] = {end->u, end->v};
    const double periods[2] = {info.u_period, info.v_period};
    const double res[2] = {info.u_res, info.v_res};
    const double lows[2] = {info.u_range.low, info.v_range.low};
    for (int k = 0; k < 2; ++k) {
        const double g = e[k] - s[k], r = res[k];
        // No seam is counted for a move within resolution or in a direction without a period.
        if (std::fabs(g) <= r || periods[k] == NULL_DOUBLE) continue;
        const double lo = lows[k], hi = lo + periods[k];
        // Counts are in half crossings: reaching or leaving the seam gives 1, passing right over
        // it 2, signed by direction. With range 0 to 6.28, going from 6.2 to 6.28 gives +1 and
        // from 0 to 0.1 another +1.
        if (g > 0) {
            if (std::fabs(e[k] - hi) <= r || std::fabs(s[k] - lo) <= r) counts[k] = 1;
        } else {
            if (std::fabs(s[k] - hi) <= r || std::fabs(e[k] - lo) <= r) counts[k] = -1;
        }
        // A step of more than half a period is taken as the short way over the seam. From 6.2 to
        // 0.1 the difference is -6.1 and the count +2, the same as the two halves above; from 0 to
        // 6.2 it is 1 - 2 = -1, leaving the seam backwards. A step of half a period, within
        // resolution, has no shorter way and gets no correction.
        if (std::fabs(g) > periods[k] / 2 && std::fabs(std::fabs(g) - periods[k] / 2) > r) counts[k] += g > 0 ? -2 : 2;
    }
    data->u_winding += counts[0];
    data->v_winding += counts[1];
    QCS__chord chords[3];
    bool on_seam = false;
    const int n = QCS__split_chord(chords, &on_seam, start, end, counts, 0.0, true, &info);
    for (int r = 0; r < data->rays.n_rays; ++r) {
        // A resolved ray keeps the crossings it was decided by.
        if (data->rays.rays[r].status == QCS__ray_resolved) continue;
        for (int i = 0; i < n; ++i) QCS__add_crossing(data, &chords[i], r, true);
    }
}

// Deals with the junction after curve i, which may be joined already, overlap, or leave a gap.
// Curves whose ends meet within tolerance form a run. run_start is the run's first curve, and
// go_on tells the next call that a new run begins. Both are set before the early returns, so they
// hold on each way out.
void QCS__process_tolerant_case(bool* go_on, int* run_start, QCS__loop_data* data, const QCS__loop_inputs* in,
                                int i)
{
    const int n = in->n_curves;
    const int next = i + 1 < n ? i + 1 : 0;
    if (*go_on) *run_start = i;
    const double* r = in->curve_tols;
    const double s = tolerance_of(in->vertex_tols, i);
    const double ri = tolerance_of(r, i), rn = tolerance_of(r, next), rs = tolerance_of(r, *run_start);
    const cvec* end_i = loop_end(in, i);
    // With vertex tolerance 0.01 and curve tolerances 0.02, a curve is long when its ends are more
    // than 0.06 apart, and the next curve is far when its start is more than 0.06 from this end.
    const bool is_long = distance(in->bcurves[i].start->pvec, in->bcurves[i].end->pvec) > 2 * (s + ri);
    const bool far = distance(end_i->pvec, loop_start(in, next)->pvec) > 2 * s + rn + ri;
    const bool closes = distance(end_i->pvec, loop_start(in, *run_start)->pvec) <= 2 * s + rs + ri;
    *go_on = far;
    // Chooses the curve to join to: normally the next one. A long curve at the end of its run goes
    // back to the start of the run if that closes it, and a short curve with nothing near it is
    // closed on itself.
    int j = next;
    if (is_long && far && closes) j = *run_start;
    else if (!is_long && far) j = i;
    const double lin = RES_linear();
    const cvec* start_j = loop_start(in, j);
    if (distance(end_i->pvec, start_j->pvec) <= lin) return;
    // The run ends here but does not close, so there is no partner for a chord.
    if (far && is_long && !closes) return;
    // Overlap test. The end of curve i must fall on curve j beyond its start, and the start of j
    // must fall on i before its end. Both are needed, as one alone can also happen at a plain gap.
    // Junctions that close a run, or a curve on itself, are not trimmed.
    if (j != i && !closes) {
        const double t = tolerance_of(r, j) + ri;
        cvec p{}, q{};
        if (COI_pvec_cvecs_apprx(&p, end_i->pvec, in->bcurves[j].start, in->bcurves[j].end, t) &&
            distance(p.pvec, start_j->pvec) > lin &&
            COI_pvec_cvecs_apprx(&q, start_j->pvec, in->bcurves[i].start, in->bcurves[i].end, t) &&
            distance(q.pvec, end_i->pvec) > lin) {
            // The caller's bounded curves are trimmed in place.
            auto* target = const_cast<cvec*>(j == 0 ? end_i : start_j);
            // The point that moves stays on its own curve: normally the start of j moves to p,
            // which was found on j. At the wrap to curve 0 the end of curve i moves to q instead,
            // found on i, and curve 0 keeps its start.
            const cvec& with = j == 0 ? q : p;
            target->pvec = with.pvec;
            target->t = with.t;
            ERR_report(module_name, file_label, "process_tolerant_case", ERR_warning, 0,
                       "Trimmed back start in overlap case $=bounded_curve",
                       static_cast<const void*>(&in->bcurves[j]));
            return;
        }
    }
    QCS__point a{}, b{};
    // If the stored chord start already lies at the end of curve i, its parameters are used as
    // they are; otherwise the end is lifted onto the surface. If that fails no chord is recorded.
    if (!vector_is_null(data->chord_start.pvec) && distance(data->chord_start.pvec, end_i->pvec) <= lin) {
        a = data->chord_start;
    } else if (!lift(&a, data->surface, end_i)) {
        return;
    }
    // The chord state of the curve just walked is cleared, since the gap chord does not belong to
    // that curve.
    data->chord_start = QCS__null_point;
    data->chord_end = QCS__null_point;
    data->ctol = 0.0;
    if (data->bc_approx != nullptr) data->curve = data->bc_approx->curve;
    if (!lift(&b, data->surface, start_j)) return;
    QCS__process_gap_chord(data, &a, &b);
}

// The single attempt: checks the surface, prepares the working data, runs the passes and, if they
// fail on a tolerant loop, the bridging retry. QCS_error means that the input could not be used,
// QCS_intn_failed that rays stayed open.
QCS_loop_class QCS_inside_bcurve_loop(unsigned char* results, const bounded_curve* bcurves, int n_curves,
                                      const unsigned char* senses, const interval* u_intervals,
                                      const interval* v_intervals, node* surface, svec** test_svecs,
                                      int n_test_svecs, bool is_signed, const double* curve_tols,
                                      const double* vertex_tols, const double* const* polylines, bool first_try,
                                      QCS_flip_test_ray flip)
{
    const int type = DS_node_type(surface);
    if ((type == BLENDED_EDGE_nt && reinterpret_cast<BLENDED_EDGE_s*>(surface)->blend_type == 'O') ||
        (type == BLENDED_VERTEX_nt && reinterpret_cast<BLENDED_VERTEX_s*>(surface)->blend_type == 'O')) {
        ERR_report(module_name, file_label, "QCS_inside_bcurve_loop", ERR_mild_interface, 0,
                   "*** Offset blends are obsolete ***");
        return QCS_error;
    }
    // All answers start at 0, so they are defined even when parameterising a test point fails
    // below. The return for obsolete blends comes earlier and leaves them untouched.
    if (results != nullptr)
        for (int i = 0; i < n_test_svecs; ++i) results[i] = 0;
    QCS__loop_data data{};
    data.surface = surface;
    data.rays = {0, NULL_INT, nullptr, flip};
    data.chord_start = QCS__null_point;
    data.chord_end = QCS__null_point;
    QCS__init_pspace_info(&data.pspace, surface, is_signed);
    const bool doubly_periodic = data.pspace.kind == 2 || data.pspace.kind == 5;
    // Without test points some answers follow from the kind of surface alone, and the loop need
    // not be walked.
    if (n_test_svecs <= 0) {
        if (!is_signed && !doubly_periodic) return QCS_separable;
        if (is_signed && data.pspace.kind == 1) return QCS_simple_unsigned;
    }
    if (!init_data(&data, test_svecs, n_test_svecs > 0 ? n_test_svecs : 0)) return QCS_error;
    const QCS__loop_inputs in{results, bcurves, n_curves, senses, u_intervals, v_intervals, is_signed, curve_tols,
                              vertex_tols, polylines, first_try};
    const char sense = surface_sense(surface);
    QCS_loop_class result = QCS__inside_loop_main(&data, &in, sense, doubly_periodic);
    // Bridging needs vertex tolerances and is tried on the first attempt only.
    if (result == QCS_intn_failed && vertex_tols != nullptr && first_try)
        result = bridging_retry(&data, &in, sense, doubly_periodic);
    if (result == QCS_intn_failed)
        ERR_report(module_name, file_label, "QCS_inside_bcurve_loop", ERR_mild_internal, 0,
                   "Failed to resolve all rays");
    free_pointer_list(data.extra_chords);
    return result;
}

// Makes a second attempt when the first leaves rays open. Passing first_try as false there changes
// the ray direction of a signed call, skips the reordering and rules out bridging. Any other
// result, QCS_error included, is returned at once.
QCS_loop_class QCS__inside_bcurve_loop_retry(unsigned char* results, const bounded_curve* bcurves, int n_curves,
                                             const unsigned char* senses, const interval* u_intervals,
                                             const interval* v_intervals, node* surface, svec** test_svecs,
                                             int n_test_svecs, bool is_signed, const double* curve_tols,
                                             const double* vertex_tols, const double* const* polylines,
                                             bool first_try, QCS_flip_test_ray flip)
{
    const QCS_loop_class first =
        QCS_inside_bcurve_loop(results, bcurves, n_curves, senses, u_intervals, v_intervals, surface, test_svecs,
                               n_test_svecs, is_signed, curve_tols, vertex_tols, polylines, first_try, flip);
    if (first != QCS_intn_failed) return first;
    return QCS_inside_bcurve_loop(results, bcurves, n_curves, senses, u_intervals, v_intervals, surface, test_svecs,
                                  n_test_svecs, is_signed, curve_tols, vertex_tols, polylines, false, flip);
}

// Lays the curves of two loops end to end, first loop first, keeping the six arrays in step. The
// tolerance arrays of both loops are read without a test, so they have to be present even if a
// loop is not tolerant. Copying stops at total entries.
void QCS__merge_loop_bcurves(bounded_curve* curves, unsigned char* flags, interval* u_boxes, interval* v_boxes,
                             double* edge_tolerances, double* vertex_tolerances, int total,
                             const QTP_loop_data* first, const QTP_loop_data* second)
{
    int k = 0;
    for (const QTP_loop_data* d : {first, second})
        for (int i = 0; i < d->count && k < total; ++i, ++k) {
            curves[k] = d->bcurves[i];
            flags[k] = d->senses[i];
            u_boxes[k] = d->u_intervals[i];
            v_boxes[k] = d->v_intervals[i];
            edge_tolerances[k] = d->edge_tolerances[i];
            vertex_tolerances[k] = d->vertex_tolerances[i];
        }
}

// Runs the test for one prepared loop. The retry argument is passed on as first_try, so true asks
// for the full first attempt.
QCS_loop_class QCS_inside_loop_data(unsigned char* results, svec** points, QTP_loop_data* loop, int n_points,
                                    node* surface, bool is_signed, bool retry)
{
    // Tolerances are handed on only for a tolerant loop. Null arrays make every curve and vertex
    // count as exact and switch bridging off.
    const bool tolerant = loop->tolerant != 0;
    const QCS_flip_test_ray flip =
        reinterpret_cast<FACE_s*>(loop->loop->face)->sense == '+' ? QCS_flip_positive : QCS_flip_negative;
    work_array<const double*, 20> polylines(loop->count > 0 ? loop->count : 1);
    const double* const* lines = nullptr;
    if (loop->polylines != nullptr) {
        // A curve may lack a polyline; its entry is then null and the curve gets no near-middle
        // point from here.
        for (int i = 0; i < loop->count; ++i)
            polylines.get()[i] = loop->polylines[i] != nullptr ? loop->polylines[i]->values : nullptr;
        lines = polylines.get();
    }
    return QCS__inside_bcurve_loop_retry(results, loop->bcurves, loop->count, loop->senses, loop->u_intervals,
                                         loop->v_intervals, surface, points, n_points, is_signed,
                                         tolerant ? loop->edge_tolerances : nullptr,
                                         tolerant ? loop->vertex_tolerances : nullptr, lines, retry, flip);
}

// Tests the points against two loops taken together as one list of curves. The copied bounded
// curves still point at the loops' own cvecs, so trimming an overlap changes those as well.
QCS_loop_class QCS_inside_loop_pair(unsigned char* results, svec** points, int n_points, node* surface,
                                    QTP_loop_data* first, QTP_loop_data* second, bool is_signed, bool retry)
{
    const int p = first->count, q = second->count, n = p + q;
    // One tolerant loop is enough to make the pair tolerant, and the tolerances of both are then
    // used.
    const bool tolerant = first->tolerant != 0 || second->tolerant != 0;
    work_array<bounded_curve, 20> curves(n);
    work_array<unsigned char, 20> flags(n);
    work_array<interval, 20> us(n);
    work_array<interval, 20> vs(n);
    work_array<double, 20> edge(n);
    work_array<double, 20> vertex(n);
    QCS__merge_loop_bcurves(curves.get(), flags.get(), us.get(), vs.get(), edge.get(), vertex.get(), n, first, second);
    // A pair passes no polylines and does not allow test rays to be turned round.
    return QCS__inside_bcurve_loop_retry(results, curves.get(), n, flags.get(), us.get(), vs.get(), surface, points,
                                         n_points, is_signed, tolerant ? edge.get() : nullptr,
                                         tolerant ? vertex.get() : nullptr, nullptr, retry, QCS_flip_disallowed);
}
