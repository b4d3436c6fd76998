// Interior vertex pairs of the approximation: sampled points of the
// intersection inside a span that become control vertices of a quadratic
// B-spline segment, for pairs that cannot be shaped as one quadratic piece;
// their densifying; and the merging of long runs of unshapeable pairs.
//
// Invariants: the k-th interior vertex of segment 1 and of segment 2 are
// one `ISS_vrtx_pair`, linked in curve order and owned by their segments;
// a pair that gained interior vertex pairs has status 0 and is validated
// again.
#include "kernel/base/null_values.h"
#include "kernel/intersect/iss_approx.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <vector>

namespace {
// Bounds the walks over linked lists, so that a chain closed into a ring ends the loop after about
// a million steps.
constexpr long walk_limit = 1 << 20;

// 5 degrees: the straightness a mergeable segment without control vertex keeps.
constexpr double merge_angle = 0.087266463;

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

// Point and parameter scales of the surface at the vertex's (u, v); false
// when the surface gives no point.
bool evaluate_at(ISS_vrtx* v, node* surface)
{
    svec at{};
    vector d[4] = {null_vector, null_vector, null_vector, null_vector};
    const int r = QSU_svec_at_parms(&at, d, 1, 1, v->u, v->v, surface, false, false);
    // Codes 0, 2 and 3 still carry a usable position. For the others the point is cleared, so that
    // no stale position survives in the vertex.
    if (r != 0 && r != 2 && r != 3) {
        v->point = null_vector;
        return false;
    }
    v->point = ISS__vector_complete(d[0]) ? d[0] : at.pvec;
    // The scales are the lengths of the two first derivatives, that is, 3-space length per unit of
    // u and v. With code 3 or incomplete derivatives they keep their earlier values and the call
    // can still succeed.
    if ((r == 0 || r == 2) && ISS__vector_complete(d[1]) && ISS__vector_complete(d[2])) {
        v->u_scale = std::sqrt(dot(d[1], d[1]));
        v->v_scale = std::sqrt(dot(d[2], d[2]));
    }
    return ISS__vector_complete(v->point);
}

// Both vertices live in one allocation although each is linked into a different segment's list, so
// neither can be released alone.
ISS_vrtx_pair* new_vrtx_pair()
{
    auto* vp = static_cast<ISS_vrtx_pair*>(ISS__approx_alloc(sizeof(ISS_vrtx_pair)));
    ISS__fresh_vrtx(&vp->v[0]);
    ISS__fresh_vrtx(&vp->v[1]);
    return vp;
}

// Direction in the parameter plane, not in 3-space; it serves as the vertex tangent.
ISS_v2 unit_from_to(const ISS_vrtx* a, const ISS_vrtx* b) { return ISS__unit_2d({b->u - a->u, b->v - a->v}); }

// Inserts `v` into the segment's interior list after `after` (null: first).
void insert_interior(ISS_sgmnt* s, ISS_vrtx* after, ISS_vrtx* v)
{
    // The vertex may be a former segment boundary taken over by a merge, so its boundary links are
    // cleared as it becomes interior.
    v->interior = s;
    v->starts = v->ends = nullptr;
    // With an empty list `after` is ignored and the old `next` is dropped, which keeps a vertex
    // moved from another list from dragging its former followers along.
    if (!ISS__has_interior(s)) {
        s->interior = v;
        v->next = nullptr;
        return;
    }
    if (after == nullptr) {
        v->next = s->interior;
        s->interior = v;
    } else {
        v->next = after->next;
        after->next = v;
    }
}

// The segment must already have an interior vertex, as the first one is dereferenced without a
// test.
ISS_vrtx* last_interior(ISS_sgmnt* s)
{
    ISS_vrtx* v = s->interior;
    for (long n = 0; v->next != nullptr && n < walk_limit; ++n) v = v->next;
    return v;
}

// A vertex pair from the current pair C towards N at fraction x.
bool vrtx_pair_between(ISS_vrtx_pair* out, const ISS_vrtx* const* current, const ISS_vrtx* const* following,
                       double x, ISS_sgmnt_pair* pair, ISS_approx_problem* p, const ISS_surface_infos& info,
                       const ISS_approx_control* c)
{
    ISS_vrtx_pair best{};
    for (int k = 0; k < 2; ++k) {
        ISS_vrtx* v = &best.v[k];
        ISS__fresh_vrtx(v);
        // x is the weight of the following vertex, and both segments use the same x, so the two
        // vertices start from corresponding places.
        v->u = x * following[k]->u + (1.0 - x) * current[k]->u;
        v->v = x * following[k]->v + (1.0 - x) * current[k]->v;
        const ISS_v2 t = unit_from_to(current[k], following[k]);
        v->du = t.u;
        v->dv = t.v;
        v->tangent_status = 1;
        v->sample_code = 0;
        // The return value is not used here; whether the pair is usable is decided by the gap
        // tests below.
        evaluate_at(v, info[k].surface);
    }
    ISS_three_space_vrtx t{};
    ISS__fresh_three_space_vrtx(&t);
    ISS_vrtx* end_n[2] = {pair->sgmnt[0]->end, pair->sgmnt[1]->end};
    ISS_vrtx* start_n[2] = {pair->sgmnt[0]->start, pair->sgmnt[1]->start};
    // Improvement is tried only when the interpolated pair is not already good. The gap is then
    // measured again, since the vertices may have moved, and `out` is written only when that gap
    // is acceptable.
    if (!ISS__gap_good(ISS__vrtx_pair_gap(&best), p, c)) ISS__improve_to_acceptable(&best, &t, end_n, start_n, p, info, c);
    if (!ISS__gap_acceptable(ISS__vrtx_pair_gap(&best), p, c)) return false;
    *out = best;
    return true;
}

bool vrtx_pair_by_fractions(ISS_vrtx_pair* out, const ISS_vrtx* const* current, const ISS_vrtx* const* following,
                            ISS_sgmnt_pair* pair, ISS_approx_problem* p, const ISS_surface_infos& info,
                            const ISS_approx_control* c)
{
    // The middle is tried first because it spaces the vertices most evenly; then places nearer to
    // one neighbour. The first acceptable pair wins, even if a later fraction would give a smaller
    // gap.
    for (double x : {0.5, 0.33, 0.67, 0.25, 0.75})
        if (vrtx_pair_between(out, current, following, x, pair, p, info, c)) return true;
    return false;
}

// A vertex pair from the inner pair towards the boundary pair; `at_start`
// when the boundary is the start.
bool vrtx_pair_towards(ISS_vrtx_pair* out, const ISS_vrtx* const* inner, const ISS_vrtx* const* boundary,
                       bool at_start, ISS_approx_problem* p, const ISS_surface_infos& info,
                       const ISS_approx_control* c)
{
    ISS_vrtx_pair best{};
    double best_gap = NULL_DOUBLE;
    bool have = false;
    for (int i = 0; i <= 24; ++i) {
        // Moves from the middle towards the boundary without reaching it: 1/2, 2/3, 3/4 and so on
        // up to 25/26.
        const double x = 1.0 - 1.0 / double(i + 2);
        ISS_vrtx_pair trial{};
        bool evaluated = true;
        for (int k = 0; k < 2 && evaluated; ++k) {
            ISS_vrtx* v = &trial.v[k];
            ISS__fresh_vrtx(v);
            v->u = (1.0 - x) * inner[k]->u + x * boundary[k]->u;
            v->v = (1.0 - x) * inner[k]->v + x * boundary[k]->v;
            // The tangent must follow the curve direction on both sides, so at the start it runs
            // from the boundary to the inner vertex.
            const ISS_v2 t = at_start ? unit_from_to(boundary[k], inner[k]) : unit_from_to(inner[k], boundary[k]);
            v->du = t.u;
            v->dv = t.v;
            v->tangent_status = 1;
            v->sample_code = 0;
            evaluated = evaluate_at(v, info[k].surface);
        }
        if (!evaluated) continue;
        const double g = ISS__vrtx_pair_gap(&trial);
        // The first evaluated trial is kept even without a measurable gap; after that only a
        // smaller gap replaces it. A good gap ends the search at once.
        if (!have || (g != NULL_DOUBLE && (best_gap == NULL_DOUBLE || g < best_gap))) {
            best = trial;
            best_gap = g;
            have = true;
            if (ISS__gap_good(g, p, c)) break;
        } else if ((g == NULL_DOUBLE || g > c->gap_fraction * p->max_tolerance) && ISS__gap_acceptable(best_gap, p, c)) {
            break;
        }
    }
    if (!have || !ISS__gap_acceptable(best_gap, p, c)) return false;
    *out = best;
    return true;
}
}  // namespace

// Either test is enough: points within tolerance in 3-space, or parameters within tolerance. The
// second also decides when a point is missing, and it uses the scales of `a` only, so the order of
// the arguments can matter.
bool ISS__vrtxs_close(const ISS_vrtx* a, const ISS_vrtx* b, const ISS_approx_problem* p)
{
    if (ISS__vector_complete(a->point) && ISS__vector_complete(b->point) &&
        ISS__within(distance(a->point, b->point), p->tolerance, ISS__deviation_slack(p)))
        return true;
    return ISS__parms_within_tol({a->u, a->v}, {b->u, b->v}, a->u_scale, a->v_scale, p->tolerance);
}

// Steps from one end of the pair along its end tangents to find a vertex pair with an acceptable
// gap. The result is not yet linked into the segments and has no tangent; the caller supplies
// both.
ISS_vrtx_pair* ISS__interior_vrtx_pair_near_end(ISS_sgmnt_pair* pair, bool near_start, ISS_approx_problem* p,
                                                const ISS_surface_infos& info, const ISS_approx_control* c)
{
    const double sign = near_start ? 1.0 : -1.0;
    double step[2], length[2];
    ISS_v2 t[2];
    for (int k = 0; k < 2; ++k) {
        const ISS_sgmnt* s = pair->sgmnt[k];
        const ISS_vrtx* e = near_start ? s->start : s->end;
        if (e->du == NULL_DOUBLE) return nullptr;
        // A third of the chord, so that the vertices made from the two ends fall near one third
        // and two thirds of the segment.
        const ISS_v2 chord{(s->end->u - s->start->u) / 3.0, (s->end->v - s->start->v) / 3.0};
        t[k] = ISS__unit_2d({e->du, e->dv});
        const double tc = t[k].u * chord.u + t[k].v * chord.v;
        // A tangent at right angles to the chord, or a chord of no length, gives no usable step.
        if (std::fabs(tc) < 1e-18) return nullptr;
        // Chooses the step whose projection on the chord is exactly one third of it. For a third
        // of (1, 0) and tangent (0.8, 0.6), tc is 0.8 and the step 1.25, which moves by (1, 0.75).
        // A tangent opposed to the chord makes the step negative, so it still leads inwards.
        step[k] = sign * (chord.u * chord.u + chord.v * chord.v) / tc;
        svec at{};
        vector d[4] = {null_vector, null_vector, null_vector, null_vector};
        const int r = QSU_svec_at_parms(&at, d, 1, 1, e->u, e->v, info[k].surface, false, false);
        double speed = 0.0;
        if ((r == 0 || r == 2) && ISS__vector_complete(d[1]) && ISS__vector_complete(d[2])) {
            // The length of the surface derivative along the tangent, which turns the parameter
            // step into a 3-space length. The fallback below uses the stored scales and ignores
            // the angle between the u and v directions.
            const vector dt = d[1] * t[k].u + d[2] * t[k].v;
            speed = std::sqrt(dot(dt, dt));
        } else {
            speed = std::sqrt(std::pow(e->u_scale * t[k].u, 2) + std::pow(e->v_scale * t[k].v, 2));
        }
        // Written as a negation so that a NaN speed is refused as well as zero.
        if (!(speed > 0.0)) return nullptr;
        length[k] = std::fabs(step[k]) * speed;
    }
    // Both surfaces step the same 3-space length, the smaller one.
    const int shorter = length[0] <= length[1] ? 0 : 1, longer = 1 - shorter;
    // With lengths 2 and 5 the longer step is multiplied by 0.4, so both come to 2.
    step[longer] = step[longer] * (length[shorter] / length[longer]);

    ISS_vrtx_pair best{};
    double best_gap = NULL_DOUBLE;
    for (int attempt = 0; attempt < 20; ++attempt) {
        ISS_vrtx_pair trial{};
        bool evaluated = true;
        for (int k = 0; k < 2 && evaluated; ++k) {
            const ISS_sgmnt* s = pair->sgmnt[k];
            const ISS_vrtx* e = near_start ? s->start : s->end;
            ISS_vrtx* v = &trial.v[k];
            ISS__fresh_vrtx(v);
            v->u = e->u + step[k] * t[k].u;
            v->v = e->v + step[k] * t[k].v;
            evaluated = evaluate_at(v, info[k].surface);
        }
        const double g = evaluated ? ISS__vrtx_pair_gap(&trial) : NULL_DOUBLE;
        // A failed evaluation or a gap no better than the best one halves both steps together,
        // which keeps their 3-space lengths matched.
        if (g == NULL_DOUBLE || (best_gap != NULL_DOUBLE && g >= best_gap)) {
            step[0] /= 2.0;
            step[1] /= 2.0;
            continue;
        }
        best = trial;
        best_gap = g;
        if (ISS__gap_good(g, p, c)) break;
        // A gap not yet good keeps the step: the next try is this one again,
        // whose gap is not smaller, and halves it. That try is counted here
        // without evaluating the same point twice.
        ++attempt;
        step[0] /= 2.0;
        step[1] /= 2.0;
    }
    if (best_gap == NULL_DOUBLE || !ISS__gap_acceptable(best_gap, p, c)) return nullptr;
    auto* vp = new_vrtx_pair();
    for (int k = 0; k < 2; ++k) {
        vp->v[k] = best.v[k];
        vp->v[k].sample_code = 0;
        // Marks the tangent as not set; ISS__add_interior_vrtx_pairs fills it in once both new
        // pairs are known.
        vp->v[k].tangent_status = -1;
        vp->v[k].interior = pair->sgmnt[k];
    }
    return vp;
}

bool ISS__add_interior_vrtx_pairs(ISS_sgmnt_pair* pair, ISS_approx_problem* p, const ISS_surface_infos& info,
                                  const ISS_approx_control* c)
{
    if (pair->status != ISS_pair_unshapeable) return false;
    // Both vertex pairs are made before the segments are touched, so a failure at either end
    // leaves the pair as it was.
    ISS_vrtx_pair* a = ISS__interior_vrtx_pair_near_end(pair, true, p, info, c);
    if (a == nullptr) return false;
    ISS_vrtx_pair* b = ISS__interior_vrtx_pair_near_end(pair, false, p, info, c);
    if (b == nullptr) return false;
    for (int k = 0; k < 2; ++k) {
        ISS_sgmnt* s = pair->sgmnt[k];
        ISS_vrtx *va = &a->v[k], *vb = &b->v[k];
        // Each tangent is the direction between the two neighbours of its vertex. With start (0,
        // 0), va (1, 1) and vb (2, 1), the tangent at va follows (2, 1), about (0.894, 0.447).
        const ISS_v2 ta = unit_from_to(s->start, vb), tb = unit_from_to(va, s->end);
        va->du = ta.u, va->dv = ta.v, va->tangent_status = 1;
        vb->du = tb.u, vb->dv = tb.v, vb->tangent_status = 1;
        va->interior = vb->interior = s;
        va->next = vb;
        vb->next = nullptr;
        // Replaces the whole interior list, so a single earlier interior vertex is no longer part
        // of the segment.
        s->interior = va;
    }
    pair->status = ISS_pair_shaped;
    pair->deviation = NULL_DOUBLE;
    return true;
}

bool ISS__reshape_unshapeable(ISS_sgmnt_pair** done, ISS_sgmnt_pair* pair, ISS_approx_problem* p,
                              const ISS_surface_infos& info, const ISS_approx_control* c)
{
    if (!ISS__add_interior_vrtx_pairs(pair, p, info, c)) return false;
    *done = ISS__push_done(*done, pair);
    return true;
}

// Adds one vertex pair in each gap between the m interior pairs and, where there is room, one next
// to each end. From m = 2 the count grows to at most 2 + 1 + 2 = 5.
bool ISS__densify_interior_vrtxs(ISS_sgmnt_pair** done, ISS_sgmnt_pair* pair, ISS_approx_problem* p,
                                 const ISS_surface_infos& info, const ISS_approx_control* c)
{
    ISS_sgmnt* s1 = pair->sgmnt[0];
    ISS_sgmnt* s2 = pair->sgmnt[1];
    const int m = ISS__interior_count(s1);
    // Equal counts are required because the k-th vertices of the two segments are treated as
    // partners throughout.
    if (m < 2 || ISS__interior_count(s2) != m) return false;
    // The interior pairs as they are before this step.
    std::vector<ISS_vrtx*> before[2];
    // The loops below work on this snapshot, so vertices inserted on the way are neither
    // subdivided again nor shift the indices.
    for (int k = 0; k < 2; ++k) {
        ISS_vrtx* v = pair->sgmnt[k]->interior;
        for (int i = 0; i < m && v != nullptr; ++i, v = v->next) before[k].push_back(v);
        if (int(before[k].size()) != m) return false;
    }
    // Near the start.
    if (!ISS__vrtxs_close(s1->start, before[0][0], p) && !ISS__vrtxs_close(s2->start, before[1][0], p)) {
        // Reached only if the end is apart from its neighbour on both surfaces; closeness on one
        // of them is enough to leave the gap alone.
        const ISS_vrtx* inner[2] = {before[0][0], before[1][0]};
        const ISS_vrtx* boundary[2] = {s1->start, s2->start};
        ISS_vrtx_pair made{};
        if (!vrtx_pair_towards(&made, inner, boundary, true, p, info, c)) return false;
        ISS_vrtx_pair* vp = new_vrtx_pair();
        *vp = made;
        insert_interior(s1, nullptr, &vp->v[0]);
        insert_interior(s2, nullptr, &vp->v[1]);
    }
    // Between consecutive interior pairs.
    for (int i = 0; i + 1 < m; ++i) {
        const ISS_vrtx* current[2] = {before[0][i], before[1][i]};
        const ISS_vrtx* following[2] = {before[0][i + 1], before[1][i + 1]};
        ISS_vrtx_pair made{};
        if (!vrtx_pair_by_fractions(&made, current, following, pair, p, info, c)) return false;
        ISS_vrtx_pair* vp = new_vrtx_pair();
        *vp = made;
        // Inserting directly behind the old vertex i keeps both lists in curve order, whatever was
        // added before it.
        insert_interior(s1, before[0][i], &vp->v[0]);
        insert_interior(s2, before[1][i], &vp->v[1]);
    }
    // Near the end.
    if (!ISS__vrtxs_close(before[0][m - 1], s1->end, p) && !ISS__vrtxs_close(before[1][m - 1], s2->end, p)) {
        const ISS_vrtx* inner[2] = {before[0][m - 1], before[1][m - 1]};
        const ISS_vrtx* boundary[2] = {s1->end, s2->end};
        ISS_vrtx_pair made{};
        if (!vrtx_pair_towards(&made, inner, boundary, false, p, info, c)) return false;
        ISS_vrtx_pair* vp = new_vrtx_pair();
        *vp = made;
        // Appending after the current last vertex puts the new one between the old last vertex and
        // the segment end.
        insert_interior(s1, last_interior(s1), &vp->v[0]);
        insert_interior(s2, last_interior(s2), &vp->v[1]);
    }
    pair->status = ISS_pair_shaped;
    pair->deviation = NULL_DOUBLE;
    *done = ISS__push_done(*done, pair);
    return true;
}

// ---------------------------------------------------------------------------
// Merging runs of unshapeable pairs
// ---------------------------------------------------------------------------

bool ISS__sgmnt_pair_mergeable(const ISS_sgmnt_pair* pair, const ISS_approx_problem* p, int kind)
{
    // Two or more interior vertices mean that the pair already has its own spline shape, so it is
    // left out of a run.
    if (pair->status != ISS_pair_unshapeable || ISS__interior_count(pair->sgmnt[0]) > 1) return false;
    for (const ISS_sgmnt* s : pair->sgmnt) {
        // A segment with its one interior vertex passes without a straightness test; one without
        // needs both end tangents and must be straight within the angle.
        if (ISS__has_interior(s)) continue;
        bool same = false;
        if (s->start->du == NULL_DOUBLE || s->end->du == NULL_DOUBLE) return false;
        if (!ISS__sgmnt_straight(&same, s, merge_angle) || !same) return false;
    }
    const bool at_start = ISS__vrtx_nearly_tangent(pair->start, p->tolerance);
    const bool at_end = ISS__vrtx_nearly_tangent(pair->end, p->tolerance);
    // Near tangency at the named end accepts the pair without looking at its length ratio. Kind 0
    // looks at the start, kind 1 at the end and kind 3 needs both; kind 2 matches none and always
    // goes on to the ratio.
    if ((kind == 0 && at_start) || (kind == 1 && at_end) || (kind == 3 && at_start && at_end)) return true;
    double single[3];
    const double r = ISS__length_ratio(single, pair, p->tolerance);
    // A ratio that cannot be formed does not block the merge; only a known ratio of 5000 or more
    // does.
    return r == NULL_DOUBLE || r < 5000.0;
}

bool ISS__long_unshapeable_run(const ISS_sgmnt_pair* pair, const ISS_approx_problem* p)
{
    if (pair->status != ISS_pair_unshapeable || !ISS__sgmnt_pair_mergeable(pair, p, 2)) return false;
    int count = 1;
    long n = 0;
    // Pairs before this one are joined through their end, hence kind 1; those after it through
    // their start, hence kind 0. The first pair that does not qualify ends the count on its side.
    for (const ISS_sgmnt_pair* q = pair->previous;
         q != nullptr && n < walk_limit && q->status == pair->status && ISS__sgmnt_pair_mergeable(q, p, 1);
         q = q->previous, ++n)
        ++count;
    n = 0;
    for (const ISS_sgmnt_pair* q = pair->next;
         q != nullptr && n < walk_limit && q->status == pair->status && ISS__sgmnt_pair_mergeable(q, p, 0);
         q = q->next, ++n)
        ++count;
    // At least six pairs are needed, this one included: three before and two after give 1 + 3 + 2
    // = 6.
    return count > 5;
}

// Extends `first` over all pairs up to `last`, turning the joints between them into interior
// vertices. `last` must be reachable from `first` through `next`, because the loop takes in each
// pair it passes until it meets it.
bool ISS__merge_sgmnt_pairs(ISS_sgmnt_pair* first, ISS_sgmnt_pair* last, ISS_approx_problem* p,
                            const ISS_surface_infos& info, const ISS_approx_control* c)
{
    // Interior vertex pairs are only made for an unshapeable pair: an end of
    // any other status refuses the merge.
    if (first == last) {
        if (ISS__interior_count(first->sgmnt[0]) > 1) return true;
        return ISS__add_interior_vrtx_pairs(first, p, info, c);
    }
    // The two end pairs need interior vertices of their own, so that the merged spline keeps
    // control vertices near both of its ends.
    for (ISS_sgmnt_pair* end : {first, last})
        if (ISS__interior_count(end->sgmnt[0]) <= 1 && !ISS__add_interior_vrtx_pairs(end, p, info, c)) return false;
    long n = 0;
    for (ISS_sgmnt_pair* q = first->next; q != nullptr && n < walk_limit; q = q->next, ++n) {
        for (int k = 0; k < 2; ++k) {
            ISS_sgmnt* f = first->sgmnt[k];
            ISS_sgmnt* s = q->sgmnt[k];
            // The joint is appended before the pair's own interior vertices, which keeps the
            // merged list in curve order. For three pairs with no interior in the middle one this
            // gives 2 + 1 + 1 + 2 = 6 vertices.
            ISS_vrtx* boundary = s->start;
            boundary->starts = boundary->ends = nullptr;
            insert_interior(f, last_interior(f), boundary);
            // A pair with fewer than two interior vertices contributes only its start vertex.
            if (ISS__interior_count(s) >= 2) {
                ISS_vrtx* v = s->interior;
                for (long m = 0; v != nullptr && m < walk_limit; ++m) {
                    // Read before the insertion, which overwrites `next` of the moved vertex.
                    ISS_vrtx* next = v->next;
                    insert_interior(f, last_interior(f), v);
                    v = next;
                }
            }
        }
        if (q == last) break;
    }
    for (int k = 0; k < 2; ++k) {
        // The merged segment takes over the last end vertex, and the vertex's back link must
        // follow, as it still names the absorbed segment.
        first->sgmnt[k]->end = last->sgmnt[k]->end;
        first->sgmnt[k]->end->ends = first->sgmnt[k];
    }
    first->end = last->end;
    first->end->ends = first;
    // Unlinks the absorbed pairs from the chain. Their own links are left alone, so the caller
    // must take them out of its lists.
    first->next = last->next;
    if (last->next != nullptr) last->next->previous = first;
    first->deviation = NULL_DOUBLE;
    first->status = ISS_pair_shaped;
    return true;
}

// Widens the run around `pair` in both directions, merges it into its first pair and then brings
// the work and done lists into line with the chain.
bool ISS__merge_unshapeable_run(ISS_sgmnt_pair** work, ISS_sgmnt_pair** done, ISS_sgmnt_pair* pair,
                                ISS_approx_problem* p, const ISS_surface_infos& info, const ISS_approx_control* c)
{
    // Tests only status and interior count, not ISS__sgmnt_pair_mergeable, so the merged run can
    // be longer than the one counted by ISS__long_unshapeable_run.
    auto fits = [&](const ISS_sgmnt_pair* q) {
        return q != nullptr && ISS__interior_count(q->sgmnt[0]) <= 1 && q->status == pair->status;
    };
    ISS_sgmnt_pair* first = pair;
    ISS_sgmnt_pair* last = pair;
    long n = 0;
    while (fits(first->previous) && n++ < walk_limit) first = first->previous;
    n = 0;
    while (fits(last->next) && n++ < walk_limit) last = last->next;
    // Null when the run reaches the end of the chain; the loop below then stops at the chain's
    // end.
    ISS_sgmnt_pair* removed_after = last->next;
    // The pairs that leave the chain, taken before the links change.
    std::vector<ISS_sgmnt_pair*> leaving;
    n = 0;
    for (ISS_sgmnt_pair* q = first->next; q != nullptr && q != removed_after && n++ < walk_limit; q = q->next)
        leaving.push_back(q);
    // The lists are changed only after a successful merge; on failure both keep their entries.
    if (!ISS__merge_sgmnt_pairs(first, last, p, info, c)) return false;
    // An absorbed pair may be in either list, so it is removed from both; left there, it would be
    // processed although it is out of the chain. The surviving first pair is also removed from
    // both before it is pushed, so it appears in `done` once.
    for (ISS_sgmnt_pair* q : leaving) {
        *work = ISS__remove_from_list(*work, q);
        *done = ISS__remove_from_list(*done, q);
    }
    *done = ISS__remove_from_list(*done, first);
    *work = ISS__remove_from_list(*work, first);
    *done = ISS__push_done(*done, first);
    return true;
}
