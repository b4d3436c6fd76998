// QCS_CHOOSE_RAYS: the targets of the inside-loop test's rays.
//
// Before each pass every ray that is not resolved is aimed at a point of
// one of the loop's curves. A target is usable when it lies inside its
// piece, at a regular point of the surface; it is good when the ray meets
// the curve there at a sine of at least 0.2. A ray keeps the best target
// it has seen. The candidate pieces form a chain through a fixed array
// (number of curves plus 10 elements); a failed target splits its piece,
// so that later passes aim elsewhere. The chain only grows: at most 20
// subdivisions and 20 split levels are made in one test.
#include "kernel/geometry/qcs.h"

#include "kernel/data/lis.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

// Turns points of the loop's curves into aimed rays, working on the ray records and the chain of
// curve pieces held in the loop data. A candidate point, taken from a piece's middle or nearest to
// a test point, is first vetted against the surface, then offered to the rays still waiting, and
// each ray decides whether it beats what it holds. Pieces and rays both carry a split level, and
// comparing these levels decides which pieces a ray may still try. Ordering the pieces only pays
// off before choosing starts, since the chain is walked from its head and the walk stops once
// every ray is chosen.
constexpr const char* module_name = "QCS";
constexpr const char* file_label = "QCS_CHOOSE_RAYS";

// Differences below 1e-18 count as exactly zero before they are squared.
double snapped(double d) { return std::fabs(d) < 1e-18 ? 0.0 : d; }

// Compares squared distance with the squared linear resolution, so no square root is needed; a
// distance equal to the resolution still counts as the same point.
bool same_point(vector a, vector b)
{
    const double dx = snapped(a.x - b.x), dy = snapped(a.y - b.y), dz = snapped(a.z - b.z);
    return dx * dx + dy * dy + dz * dz <= RES_linear_squared();
}

double vlength(vector v) { return std::sqrt(dot(v, v)); }

// A vetted point together with what is needed to measure a ray against the curve there: the unit
// curve tangent and the surface's first derivatives in u and v. The fields are written step by
// step, so they are meaningful only after check_target returned true.
struct target {
    QCS__point point;
    vector tangent;
    vector su;
    vector sv;
    node* curve;
};

// The checks that make a candidate cvec a usable target.
bool check_target(target* out, cvec* c, svec* s, bool have_svec, node* surface, bool pull)
{
    if (!have_svec) {
        *s = {};
        // Null parameters mark the point as not yet parameterised, in case the conversion leaves
        // them unset; a null left after the parameterise step rejects the candidate.
        s->u = s->v = NULL_DOUBLE;
        if (QCS_svec_from_cvec(s, surface, c) == 2) return false;
    }
    if (pull && s->u != NULL_DOUBLE && s->v != NULL_DOUBLE) QSU_pull_parms_into_range(&s->u, &s->v, surface);
    const int singular = QSU_svec_is_singular(s);
    if (singular != 0 && singular != 3) return false;
    if (QSU_parameterise_svec(s) != 0 || s->u == NULL_DOUBLE || s->v == NULL_DOUBLE) return false;
    if (c->t == NULL_DOUBLE) QCU_parameterise_cvec(c, 0);
    // Taken after both parameterise steps, so the stored u, v and t are the completed ones; this
    // record is also what mid_point puts in the cache.
    out->point = {c->pvec, s->u, s->v, c->t};
    out->curve = c->curve;
    vector tangent{};
    if (QCU_tangent(&tangent, c) != 0 || vector_is_null(tangent)) return false;
    out->tangent = MAT_normalise(tangent);
    // Every result but 1 writes the derivatives the evaluator has (2 beyond
    // the defined region, 3 with some missing); an entry left unwritten
    // stays zero and fails the length test below, as result 1 does.
    vector d[4]{};
    svec e{};
    if (QSU_svec_at_parms(&e, d, 1, 1, s->u, s->v, surface, false, false) > 3) return false;
    out->su = d[1];
    out->sv = d[2];
    const double lin = RES_linear();
    // A derivative no longer than the linear resolution gives no usable direction, and a ray's
    // angle could not be measured from it.
    if (vlength(d[1]) <= lin || vlength(d[2]) <= lin) return false;
    const vector x = cross(d[1], d[2]);
    const double ang = RES_angular();
    // Requires the sine between the two derivatives to exceed the angular resolution. Both sides
    // are squared: |su x sv|² equals |su|²|sv|² sin², so neither a root nor a division is needed.
    return dot(x, x) > dot(d[1], d[1]) * dot(d[2], d[2]) * ang * ang;
}

// Reports a control of `QCU_mid_cvec` that has no cached middle.
void report_control(int control)
{
    static constexpr const char* names[3] = {"QCU_mid_cvec_any_mid", "QCU_mid_safe_tol_mid", "QCU_mid_cvec_fail"};
    if (control >= 2 && control <= 4)
        ERR_report(module_name, file_label, "mid_point", ERR_mild_internal, 0, "unexpected control: $s [$d]",
                   names[control - 2], control);
    else
        ERR_report(module_name, file_label, "mid_point", ERR_mild_internal, 0, "unknown enum $d", control);
}

// Finds a target at the middle of a piece, from the cache when allowed, otherwise computed. If the
// middle fails the checks at depth 0, the middles of the two halves are tried in turn; these calls
// run at depth 1, so they don't divide again and at most three points are examined.
bool mid_point(target* out, QCS__bc_approx* approx, const cvec* start, const cvec* end, node* surface, int depth,
               int control, bool use_cache, bool pull)
{
    cvec candidate{};
    svec s{};
    bool have_svec = false;
    bool have = false;
    if (approx != nullptr && use_cache) {
        if (control == 0 || control == 1) {
            const QCS__point& cached = control == 0 ? approx->exact_mid : approx->near_mid;
            if (!vector_is_null(cached.pvec)) {
                candidate = {start->curve, cached.pvec, cached.t};
                if (candidate.t == NULL_DOUBLE) QCU_parameterise_cvec(&candidate, 0);
                s = {surface, cached.pvec, cached.u, cached.v};
                // A cached point without both parameters is used for its position only;
                // check_target then works out the surface point afresh.
                have_svec = cached.u != NULL_DOUBLE && cached.v != NULL_DOUBLE;
                have = true;
            }
        } else {
            report_control(control);
        }
    }
    if (!have) {
        // QCU_mid_cvec gets local copies, so the caller's piece ends can't be altered through its
        // pointers.
        cvec a = *start, b = *end;
        if (QCU_mid_cvec(&candidate, &a, &b, control) == 4) return false;
    }
    // A middle that falls on an end means the piece is too short to offer a new point, so it fails
    // here without trying the halves.
    if (same_point(candidate.pvec, start->pvec) || same_point(candidate.pvec, end->pvec)) return false;
    bool ok = check_target(out, &candidate, &s, have_svec, surface, pull);
    if (!ok && depth == 0) {
        const cvec mid = candidate;
        // The halves get no approximation record, so their points can't be taken from or stored in
        // the cache directly.
        ok = mid_point(out, nullptr, start, &mid, surface, 1, control, false, pull) ||
             mid_point(out, nullptr, &mid, end, surface, 1, control, false, pull);
    }
    if (ok && approx != nullptr && use_cache) {
        if (control == 0 || control == 1) {
            QCS__point& slot = control == 0 ? approx->exact_mid : approx->near_mid;
            // Only an empty slot is filled. The point stored is the one that passed, which may be
            // the middle of a half when the piece's own middle was rejected.
            if (vector_is_null(slot.pvec)) slot = out->point;
        } else {
            report_control(control);
        }
    }
    return ok;
}

// Relaxes the test point onto the bounded piece and vets the result. A result at either end of the
// piece is refused, so targets stay inside it.
bool QCS__nearest_target(target* out, const cvec* start, const cvec* end, node* surface, const svec* test)
{
    cvec relaxed{};
    int code = REL_b_cu_fail;
    if (!REL_to_bounded_curve(&relaxed, &code, start, end, test->pvec, 1, nullptr)) return false;
    if (same_point(relaxed.pvec, start->pvec) || same_point(relaxed.pvec, end->pvec)) return false;
    svec s{};
    return check_target(out, &relaxed, &s, false, surface, false);
}

// Aims the ray; true when the target is good.
bool QCS__set_ray(QCS__ray* ray, const double start[2], const double direction[2], bool infinite, const target& t,
             QCS__sorted_bcurve* piece, const QCS__sort_data* sort)
{
    // Maps the ray's parameter direction to a space vector at the target through the surface
    // derivatives. Its unit form crossed with the unit tangent gives the sine of the crossing
    // angle; a zero vector counts as sine 0.
    const vector along = direction[0] * t.su + direction[1] * t.sv;
    const double l = vlength(along);
    const double angle = l > 0.0 ? vlength(cross((1.0 / l) * along, t.tangent)) : 0.0;
    const bool good = angle >= 0.2;
    // A weaker target is stored only if the ray has none yet or it is strictly better. With 0.12
    // stored, 0.08 changes nothing, 0.15 replaces it but still returns false, and 0.3 replaces it
    // and returns true.
    if (!good && ray->angle != NULL_DOUBLE && !(ray->angle < angle)) return false;
    ray->start[0] = start[0];
    ray->start[1] = start[1];
    ray->direction[0] = direction[0];
    ray->direction[1] = direction[1];
    ray->point = t.point;
    ray->infinite = infinite;
    ray->angle = angle;
    ray->status = QCS__ray_unknown;
    ray->sbc = piece;
    // The level at which the target was taken; eligible compares it with the current level and
    // with each piece's split_at.
    ray->split_level = sort->split_level;
    ray->active = true;
    ray->curve = t.curve;
    ray->clash = true;
    ray->flipped = false;
    return good;
}

// Starts the ray on the curve itself, at the target, and sends it without end along a parameter
// axis. The direction index must be 0 to 3, because the table has four rows; both callers handle
// the value 4 before coming here.
bool aim_loop_type(QCS__loop_data* data, QCS__ray* ray, const target& t, QCS__sorted_bcurve* piece)
{
    static constexpr double directions[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    const double start[2] = {t.point.u, t.point.v};
    return QCS__set_ray(ray, start, directions[data->pspace.ray_direction], true, t, piece, &data->sort);
}

// Tells whether a ray may be offered this piece's target. A ray aimed at an earlier level always
// may. A ray aimed at level 0 during pass 0 may still take a piece with split_at -1, but not one
// already split in that pass, whose split_at is 0.
bool eligible(QCS__ray& ray, const QCS__sorted_bcurve* piece, const QCS__sort_data& sort)
{
    if (piece != nullptr && ray.sbc == piece) ray.active = true;
    if (ray.split_level < sort.split_level) {
        ray.active = true;
        return true;
    }
    return ray.active && (piece == nullptr || piece->split_at < ray.split_level);
}

// Offers one target to every unchosen ray, so a single point can serve several test points. Test
// point i belongs to ray i, and the loop-type ray is handled separately. True means that all rays
// are now chosen and the search can stop.
bool process_bcurve(QCS__loop_data* data, unsigned char* chosen, int* n_chosen, const target& t,
                    QCS__sorted_bcurve* piece, bool is_signed)
{
    QCS__rays& rays = data->rays;
    for (int i = 0; i < data->n_test_svecs; ++i) {
        if (chosen[i]) continue;
        QCS__ray& ray = rays.rays[i];
        if (!eligible(ray, piece, data->sort)) continue;
        const svec* s = data->test_svecs[i];
        const double start[2] = {s->u, s->v};
        // The direction is not normalised: it spans exactly from the test point to the target, so
        // the target lies at ray parameter 1.
        const double direction[2] = {t.point.u - s->u, t.point.v - s->v};
        if (QCS__set_ray(&ray, start, direction, false, t, piece, &data->sort)) {
            chosen[i] = 1;
            ++*n_chosen;
        }
    }
    if (is_signed && rays.loop_type != NULL_INT && !chosen[rays.loop_type]) {
        QCS__ray& ray = rays.rays[rays.loop_type];
        if (eligible(ray, piece, data->sort)) {
            if (data->pspace.ray_direction == 4) {
                ERR_report(module_name, file_label, "process_bcurve", ERR_mild_internal, 0,
                           "no ray needed but one requested");
                // Marking the ray as chosen although it was not aimed keeps it from holding up the
                // completion count.
                chosen[rays.loop_type] = 1;
                ++*n_chosen;
            } else if (aim_loop_type(data, &ray, t, piece)) {
                chosen[rays.loop_type] = 1;
                ++*n_chosen;
            }
        }
    }
    return *n_chosen >= rays.n_rays;
}

// The cost of a surface for walking curves on it.
int QCS__surface_cost(node* surface)
{
    // Offsets are peeled down to the surface beneath, so an offset costs the same as its base; the
    // bound of 64 ends the walk even if the links form a loop.
    for (int depth = 0; depth < 64 && surface != nullptr && DS_node_type(surface) == OFFSET_SURF_nt; ++depth)
        surface = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
    if (surface == nullptr) return 0;
    switch (DS_node_type(surface)) {
    case PLANE_nt:
    case CYLINDER_nt:
    case TORUS_nt: return 10;
    case CONE_nt:
    case SPHERE_nt: return 20;
    case BLENDED_EDGE_nt:
    case BLEND_BOUND_nt: return 200;
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt:
    case PE_SURF_nt: return 100;
    case B_SURFACE_nt: return 60;
    default: return 0;
    }
}

// Work bytes for the chosen flags: local for small tests.
struct chosen_flags {
    unsigned char local[64];
    unsigned char* flags;
    explicit chosen_flags(int n)
        : flags(n <= 64 ? local : static_cast<unsigned char*>(DS_alloc(n, 2, nullptr)))
    {
        for (int i = 0; i < n && flags == local; ++i) local[i] = 0;
    }
    ~chosen_flags()
    {
        if (flags != local) DS_free(flags);
    }
    // A copy would share the allocated block and free it twice, or point into another object's
    // local array.
    chosen_flags(const chosen_flags&) = delete;
    chosen_flags& operator=(const chosen_flags&) = delete;
};

}  // namespace

// Gives a relative weight used only for comparison. An intersection adds its two surfaces: a
// cylinder with a B-surface gives 40 + 10 + 60 = 110, and 110 / 5 = 22 when the curve is a
// parameter line. Unlisted curve types weigh 0 and so sort first.
int QCS__curve_cost(node* curve, int isoparm)
{
    int cost = 0;
    switch (DS_node_type(curve)) {
    case CIRCLE_nt:
    case ELLIPSE_nt: cost = 10; break;
    case INTERSECTION_nt: {
        auto* ic = reinterpret_cast<INTERSECTION_s*>(curve);
        cost = 40 + QCS__surface_cost(ic->surface[0]) + QCS__surface_cost(ic->surface[1]);
        break;
    }
    case PE_CURVE_nt:
    case SP_CURVE_nt: cost = 30; break;
    case B_CURVE_nt: cost = 20; break;
    default: cost = 0; break;
    }
    return isoparm == QCS__parm_line ? cost / 5 : cost;
}

// Resets a ray but carries its crossings list over, since clearing the pointer would lose the
// list. The list's contents are not emptied here.
void QCS__fresh_ray(QCS__ray* ray)
{
    LIST_s* keep = ray->crossings;
    *ray = {};
    ray->start[0] = ray->start[1] = NULL_DOUBLE;
    ray->direction[0] = ray->direction[1] = NULL_DOUBLE;
    ray->point = QCS__null_point;
    ray->infinite = true;
    // With a null angle the first target offered is stored whatever its sine.
    ray->angle = NULL_DOUBLE;
    ray->status = QCS__ray_unknown;
    // Level -1 lies below any pass level from 0 up, so the ray is eligible for every piece until
    // it is aimed.
    ray->split_level = -1;
    ray->active = true;
    ray->clash = true;
    ray->crossings = keep;
}

// Reverses a finite, unresolved ray about its start. The crossings found so far belong to the old
// direction, so each entry is freed and the list replaced by an empty one. The angle can stay as
// it is, because reversing a direction doesn't change the sine.
bool QCS__flip_ray(QCS__ray* ray)
{
    if (ray->status == QCS__ray_resolved || ray->infinite) return false;
    ray->active = false;
    if (ray->crossings != nullptr && ray->crossings->list_length > 0) {
        for (int i = 1; i <= ray->crossings->list_length; ++i) DS_free(LIS_pointer_at(ray->crossings, i));
        LIS_free(ray->crossings);
        ray->crossings = LIS_create(LIS_pointer_type, LIS_temporary);
    }
    ray->flipped = !ray->flipped;
    ray->direction[0] = -ray->direction[0];
    ray->direction[1] = -ray->direction[1];
    ray->active = true;
    return true;
}

// Cuts a piece at the given point: the piece keeps the first part and a new element linked after
// it takes the rest. The cursor moves to the new element, so a caller that continues from its next
// skips the new part until the following pass.
void QCS__split_sorted_bcurve(QCS__sorted_bcurve** cursor, QCS__sort_data* sort, const cvec* point)
{
    QCS__sorted_bcurve* piece = *cursor;
    // Limits a piece to one cut per level.
    if (piece->split_at == sort->split_level) return;
    // Copied by value because bc.end may already point at piece->end, which is overwritten below.
    const cvec old_end = *piece->bc.end;
    const cvec split{piece->bc.start->curve, point->pvec, point->t};
    if (sort->n_used < sort->array_length) {
        QCS__sorted_bcurve* fresh = &sort->sorted_bcurves[sort->n_used];
        fresh->next = piece->next;
        fresh->start = split;
        fresh->end = old_end;
        // The new curve is built on the ends stored in the element itself, so elements must stay
        // at their addresses while the chain is in use.
        fresh->bc = CNS_bcurve_of_cvecs(&fresh->start, &fresh->end);
        fresh->bc_approx = piece->bc_approx;
        fresh->split_at = sort->split_level;
        piece->next = fresh;
        *cursor = fresh;
        ++sort->n_used;
    }
    piece->end = split;
    piece->bc.end = &piece->end;
    piece->split_at = sort->split_level;
    ++sort->n_subdivisions;
}

// Aims only the loop-type ray, going once along the chain without splitting. False means that no
// piece gave a good target, though a weaker one may have been stored in the ray.
bool QCS__loop_type_ray(QCS__loop_data* data, int mode)
{
    QCS__rays& rays = data->rays;
    if (rays.loop_type == NULL_INT) return true;
    QCS__ray& ray = rays.rays[rays.loop_type];
    const bool pull = data->pspace.u_period != NULL_DOUBLE || data->pspace.v_period != NULL_DOUBLE;
    const int control = mode == 0 ? 0 : 1;
    for (QCS__sorted_bcurve* p = data->sort.sorted_bcurves; p != nullptr; p = p->next) {
        target t{};
        // Only a piece that has never been split may use the cache: split parts share the
        // approximation record of the whole curve, whose middle is not theirs.
        if (!mid_point(&t, p->bc_approx, p->bc.start, p->bc.end, data->surface, 0, control, p->split_at == -1,
                       pull))
            continue;
        if (!eligible(ray, p, data->sort)) continue;
        if (data->pspace.ray_direction == 4) {
            ERR_report(module_name, file_label, "QCS__loop_type_ray", ERR_mild_internal, 0,
                       "no ray needed but one requested");
            return true;
        }
        if (aim_loop_type(data, &ray, t, p)) return true;
    }
    return false;
}

// Aims every unresolved ray and returns true when all have a target to work with. Mode 2 with test
// points uses nearest points and a single sweep; otherwise middles are tried over repeated passes,
// with pieces being split between attempts.
bool QCS__choose_rays(QCS__loop_data* data, int mode, bool is_signed)
{
    QCS__rays& rays = data->rays;
    chosen_flags flags(rays.n_rays);
    unsigned char* chosen = flags.flags;
    int n_chosen = 0;
    for (int i = 0; i < rays.n_rays; ++i)
        if (rays.rays[i].status == QCS__ray_resolved) {
            // Resolved rays count as chosen from the start, so they keep their state and don't
            // delay completion.
            chosen[i] = 1;
            ++n_chosen;
        }
    if (n_chosen >= rays.n_rays) return true;
    QCS__sort_data& sort = data->sort;
    bool done = false;
    if (mode == 2 && data->n_test_svecs > 0) {
        for (int i = 0; i < data->n_test_svecs && !done; ++i)
            for (QCS__sorted_bcurve* p = sort.sorted_bcurves; p != nullptr && !done; p = p->next) {
                target t{};
                // The target is sought for one test point but then offered to all waiting rays.
                if (QCS__nearest_target(&t, p->bc.start, p->bc.end, data->surface, data->test_svecs[i]))
                    done = process_bcurve(data, chosen, &n_chosen, t, p, is_signed);
            }
    } else {
        const bool pull = data->pspace.u_period != NULL_DOUBLE || data->pspace.v_period != NULL_DOUBLE;
        // A full pass raises the split level even if no piece yields a target, so the loop ends
        // even when nothing can be split.
        while (!done && sort.sorted_bcurves != nullptr && sort.n_subdivisions < sort.max_subdivisions &&
               sort.split_level < sort.max_subdivisions) {
            for (QCS__sorted_bcurve* p = sort.sorted_bcurves; p != nullptr && !done;) {
                QCS__sorted_bcurve* cursor = p;
                target t{};
                if (mid_point(&t, p->bc_approx, p->bc.start, p->bc.end, data->surface, 0, 1, p->split_at == -1,
                              pull)) {
                    done = process_bcurve(data, chosen, &n_chosen, t, p, is_signed);
                    if (!done) {
                        const cvec at{t.curve, t.point.pvec, t.point.t};
                        QCS__split_sorted_bcurve(&cursor, &sort, &at);
                    }
                }
                if (done) break;
                // Reaching the end of the chain closes the pass. The new level makes pieces
                // splittable again and opens rays aimed in earlier passes to new targets.
                if (cursor->next == nullptr) ++sort.split_level;
                p = cursor->next;
            }
        }
    }
    if (done) return true;
    const double ang = RES_angular();
    for (int i = 0; i < rays.n_rays; ++i)
        if (!chosen[i] && rays.rays[i].angle != NULL_DOUBLE && rays.rays[i].angle > ang) {
            chosen[i] = 1;
            ++n_chosen;
        }
    return n_chosen >= rays.n_rays;
}

// Puts the most promising pieces at the head. With unequal costs the cheapest come first; with
// equal costs and one test point, the piece whose direction is least obstructed is moved to the
// front. Must run before any split, while element i still matches approx[i] and interval i. Only
// the first 20 pieces are considered.
void QCS__order_sorted_bcurves(QCS__loop_data* data, const QCS__loop_inputs* in, QCS__bc_approx* approx)
{
    const int m = in->n_curves < 20 ? in->n_curves : 20;
    int costs[20];
    bool all_equal = true;
    for (int i = 0; i < m; ++i) {
        costs[i] = QCS__curve_cost(approx[i].curve, approx[i].isoparm);
        if (costs[i] != costs[0]) all_equal = false;
    }
    QCS__sorted_bcurve* pieces = data->sort.sorted_bcurves;
    if (all_equal && data->n_test_svecs == 1) {
        if (in->u_intervals == nullptr || in->v_intervals == nullptr) return;
        const svec* s = data->test_svecs[0];
        const double lin = RES_linear();
        bool has[20];
        double off[20][2];
        for (int i = 0; i < m; ++i) {
            const interval u = in->u_intervals[i], v = in->v_intervals[i];
            has[i] = !interval_is_null(u) && !interval_is_null(v);
            if (has[i]) {
                // The trial ray for each curve runs from the test point to the centre of the
                // curve's parameter box.
                off[i][0] = (u.low + u.high) / 2 - s->u;
                off[i][1] = (v.low + v.high) / 2 - s->v;
            }
        }
        int best = -1, best_score = 0;
        for (int d = 0; d < m; ++d) {
            if (!has[d]) continue;
            int score = 0;
            for (int i = 0; i < m; ++i) {
                if (i == d || !has[i]) continue;
                const interval u = in->u_intervals[i], v = in->v_intervals[i];
                bool obstructs;
                // A box that contains the test point is crossed whichever way the ray leaves.
                if (s->u >= u.low && s->u <= u.high && s->v >= v.low && s->v <= v.high) {
                    obstructs = true;
                } else {
                    const double corners[4][2] = {{u.low, v.low}, {u.high, v.low}, {u.low, v.high}, {u.high, v.high}};
                    bool all_behind = true, below = false, above = false;
                    for (const auto& c : corners) {
                        const double cu = c[0] - s->u, cv = c[1] - s->v;
                        if (cu * off[d][0] + cv * off[d][1] > -lin) all_behind = false;
                        const double x = cu * off[d][1] - cv * off[d][0];
                        if (x < lin) below = true;
                        if (x > -lin) above = true;
                    }
                    // A box obstructs when it is not wholly behind the start and its corners lie
                    // on both sides of the ray's line. From (0,0) along (2,0), the box u 0.5 to 1,
                    // v -1 to 1 gives side values 2 and -2 and obstructs; u -2 to -1 is behind.
                    // Boxes beyond the target count too.
                    obstructs = !all_behind && below && above;
                }
                // All costs are equal in this branch, so costs[0] stands for each one and the
                // score amounts to a weighted count of obstructing boxes.
                if (obstructs) score += costs[0];
            }
            if (score == 0) {
                best = d;
                break;
            }
            if (best < 0 || score < best_score) {
                best = d;
                best_score = score;
            }
        }
        if (best > 0) {
            // Only the contents are exchanged; the next links stay, so the chain remains intact.
            std::swap(pieces[0].bc, pieces[best].bc);
            std::swap(pieces[0].bc_approx, pieces[best].bc_approx);
        }
        return;
    }
    // A stable sort by cost of the first m pieces' contents.
    int order[20];
    for (int i = 0; i < m; ++i) order[i] = i;
    // Insertion sort on indices; the strict comparison keeps equal costs in their original order.
    // Costs 30, 10, 10 give the order 1, 2, 0.
    for (int i = 1; i < m; ++i)
        for (int j = i; j > 0 && costs[order[j]] < costs[order[j - 1]]; --j) std::swap(order[j], order[j - 1]);
    bounded_curve bcs[20];
    QCS__bc_approx* approxes[20];
    for (int i = 0; i < m; ++i) {
        // Gathered in temporaries first, because writing straight into the pieces would overwrite
        // contents still to be read.
        bcs[i] = pieces[order[i]].bc;
        approxes[i] = pieces[order[i]].bc_approx;
    }
    for (int i = 0; i < m; ++i) {
        pieces[i].bc = bcs[i];
        pieces[i].bc_approx = approxes[i];
    }
}
