// Shaping of segment pairs: end tangents at the four end vertices of a
// pair, and the quadratic control vertex of each segment where its end
// tangent lines meet.
//
// Invariants: a shaped pair has status 0 (both control vertices built) or
// 1 (at least one not); a pair whose end tangents cannot be found keeps
// status -1 with unset interior heads. Reshaping a neighbour runs with
// joint modes 0, which only fills missing tangents, so the recursion ends.
#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/intersect/iss_approx.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {
// 3 degrees: end tangents and chord this close are a straight segment.
constexpr double straight_angle = 0.05235987755982988;

ISS_v2 uv_of(const ISS_vrtx* v) { return {v->u, v->v}; }
ISS_v2 minus(ISS_v2 a, ISS_v2 b) { return {a.u - b.u, a.v - b.v}; }
bool has_uv(const ISS_vrtx* v) { return v != nullptr && v->u != NULL_DOUBLE && v->v != NULL_DOUBLE; }
bool has_tangent(const ISS_vrtx* v) { return v->du != NULL_DOUBLE && v->dv != NULL_DOUBLE; }
ISS_v2 tangent_of(const ISS_vrtx* v) { return {v->du, v->dv}; }

// Su and Sv at the vertex; false when the surface cannot give them.
bool derivatives_at(vector* su, vector* sv, const ISS_vrtx* v, node* surface)
{
    svec at{};
    vector d[4] = {null_vector, null_vector, null_vector, null_vector};
    const int r = QSU_svec_at_parms(&at, d, 1, 1, v->u, v->v, surface, false, false);
    if (!(r == 0 || (r == 2 && ISS__vector_complete(d[0])))) return false;
    if (!ISS__vector_complete(d[1]) || !ISS__vector_complete(d[2])) return false;
    *su = d[1];
    *sv = d[2];
    return true;
}

// Step 5 of the end tangents: surface tangents at a joint that disagree in
// 3-space are replaced by the parameters nearest the span's chord.
void reconcile_joint(ISS_vrtx* v1, ISS_vrtx* v2, const ISS_sgmnt_pair* pair, const ISS_surface_infos& info)
{
    if (v1->tangent_status == 3 && v2->tangent_status == 3) return;
    if (!has_uv(v1) || !has_uv(v2) || !has_tangent(v1) || !has_tangent(v2)) return;
    vector su1, sv1, su2, sv2;
    if (!derivatives_at(&su1, &sv1, v1, info[0].surface) || !derivatives_at(&su2, &sv2, v2, info[1].surface)) return;
    const vector t1 = MAT_normalise_scaled(su1 * v1->du + sv1 * v1->dv);
    const vector t2 = MAT_normalise_scaled(su2 * v2->du + sv2 * v2->dv);
    if (dot(t1, t2) >= 0.7) return;
    if (pair->start == nullptr || pair->end == nullptr || !ISS__vector_complete(pair->start->point) ||
        !ISS__vector_complete(pair->end->point))
        return;
    const vector chord = pair->end->point - pair->start->point;
    auto project = [&](ISS_vrtx* v, vector su, vector sv) {
        // The (du, dv) with Su du + Sv dv closest to the chord: the closest
        // points of the lines s Su and -t Sv to the chord's tip.
        double s = NULL_DOUBLE, t = NULL_DOUBLE;
        if (!MAT_closest_parms_on_lines(s, t, chord, su, sv)) return;
        const ISS_v2 d = ISS__unit_2d({s, -t});
        if (d.u == 0.0 && d.v == 0.0) return;
        v->du = d.u;
        v->dv = d.v;
    };
    project(v1, su1, sv1);
    project(v2, su2, sv2);
}
}  // namespace

bool ISS__vrtx_tangent(ISS_v2* out, bool* estimated, const ISS_vrtx* v, const ISS_vrtx* other, const ISS_vrtx* third,
                       int mode)
{
    *estimated = false;
    const bool two = other != nullptr && third != nullptr;
    const ISS_vrtx* mirror = nullptr;
    if (other == nullptr) other = v;
    if (third == nullptr) {
        third = v;
        mirror = other;
    } else {
        mirror = third == v ? other : third;
    }
    const bool usable = other != third && has_uv(other) && has_uv(third);
    if ((mode == 0 || !usable) && has_tangent(v)) {
        *out = tangent_of(v);
        return true;
    }
    if (!usable) return false;
    const ISS_v2 chord = minus(uv_of(other), uv_of(third));
    const ISS_v2 unit = ISS__unit_2d(chord);
    if (unit.u == 0.0 && unit.v == 0.0) return false;
    if (two || mirror == nullptr || !has_tangent(mirror)) *out = unit;
    else *out = ISS__unit_2d(ISS__mirror_about_chord(tangent_of(mirror), chord));
    *estimated = true;
    return true;
}

ISS_v2 ISS__vrtx_central_tangent(const ISS_vrtx* v)
{
    const ISS_vrtx* previous = v->ends != nullptr ? v->ends->start : nullptr;
    const ISS_vrtx* next = v->starts != nullptr ? v->starts->end : nullptr;
    ISS_v2 t{NULL_DOUBLE, NULL_DOUBLE};
    bool estimated = false;
    if (previous == nullptr || next == nullptr) {
        // At an end of the chain: the estimate from the one neighbour, its
        // tangent mirrored about the chord (or the chord).
        const ISS_vrtx* neighbour = next != nullptr ? next : previous;
        if (neighbour == nullptr || !ISS__vrtx_tangent(&t, &estimated, v, neighbour, nullptr, 2)) return t;
        // The chord runs from the vertex to its neighbour; at the last vertex
        // of the chain an estimate along it is turned round into curve order.
        // A mirrored tangent is left as it is: it runs the way the arc does.
        if (estimated && next == nullptr && !has_tangent(neighbour)) t = {-t.u, -t.v};
        return t;
    }
    ISS_v2 mean{0.0, 0.0};
    int n = 0;
    for (const ISS_vrtx* w : {previous, next})
        if (has_tangent(w)) {
            mean.u += w->du;
            mean.v += w->dv;
            ++n;
        }
    const ISS_v2 chord = minus(uv_of(next), uv_of(previous));
    if (n == 0) return ISS__unit_2d(chord);
    return ISS__unit_2d(ISS__mirror_about_chord({mean.u / n, mean.v / n}, chord));
}

vector ISS__vrtx_3_space_tangent(const ISS_vrtx* v, const ISS_vrtx* other, const ISS_vrtx* third,
                                 const CNS_sp_surface_info* info)
{
    ISS_v2 t{};
    bool estimated = false;
    if (!ISS__vrtx_tangent(&t, &estimated, v, other, third, 0) || !has_uv(v)) return null_vector;
    vector su, sv;
    if (!derivatives_at(&su, &sv, v, info->surface)) return null_vector;
    return su * t.u + sv * t.v;
}

bool ISS__sgmnt_straight(bool* same_sense, const ISS_sgmnt* s, double angle)
{
    const double s2 = angle * angle;
    const ISS_v2 ts = tangent_of(s->start), te = tangent_of(s->end), chord = minus(uv_of(s->end), uv_of(s->start));
    const int a = ISS__parallel_sense(ts, te, s2), b = ISS__parallel_sense(chord, te, s2),
              c = ISS__parallel_sense(chord, ts, s2);
    *same_sense = a == 1 && b == 1 && c == 1;
    return a != 0 && b != 0 && c != 0;
}

bool ISS__tangents_along_chord(const ISS_sgmnt* s)
{
    const ISS_v2 half = minus(uv_of(s->end), uv_of(s->start));
    const ISS_v2 h{half.u / 2.0, half.v / 2.0};
    const double l = std::sqrt(h.u * h.u + h.v * h.v);
    const ISS_v2 ts = ISS__unit_2d(tangent_of(s->start)), te = ISS__unit_2d(tangent_of(s->end));
    return ISS__parallel_scaled({ts.u * l, ts.v * l}, h) && ISS__parallel_scaled({te.u * l, te.v * l}, h);
}

bool ISS__quadratic_control_vrtx(ISS_v2* out, const ISS_sgmnt* s)
{
    if (!has_uv(s->start) || !has_uv(s->end) || !has_tangent(s->start) || !has_tangent(s->end)) return false;
    const ISS_v2 S = uv_of(s->start), E = uv_of(s->end);
    bool same = false;
    if (ISS__sgmnt_straight(&same, s, straight_angle)) {
        if (!same) return false;
        if (ISS__tangents_along_chord(s)) {
            *out = {(S.u + E.u) / 2.0, (S.v + E.v) / 2.0};
            return true;
        }
    }
    const ISS_v2 ts = ISS__unit_2d(tangent_of(s->start)), te = ISS__unit_2d(tangent_of(s->end));
    // -lambda ts + mu te = S - E, row by row.
    const double a[4] = {-ts.u, te.u, -ts.v, te.v};
    const double b[2] = {S.u - E.u, S.v - E.v};
    double x[2];
    if (!MAT_solve_linear_system(x, a, b, 2, 1)) return false;
    const double limit = 10.0 * RES_linear();
    if (!(x[0] > limit && x[1] < -limit)) return false;
    *out = {S.u + x[0] * ts.u, S.v + x[0] * ts.v};
    return true;
}

bool ISS__end_tangents(ISS_sgmnt_pair* pair, ISS_approx_problem*, const ISS_surface_infos& info,
                       const ISS_approx_control*, int start_mode, int end_mode)
{
    if (pair->previous != nullptr && ISS__interior_count(pair->previous->sgmnt[0]) >= 2) start_mode = 0;
    if (pair->next != nullptr && ISS__interior_count(pair->next->sgmnt[0]) >= 2) end_mode = 0;
    bool ok = true;
    for (int joint = 0; joint < 2; ++joint) {
        const int mode = joint == 0 ? start_mode : end_mode;
        const ISS_sgmnt_pair* neighbour = joint == 0 ? pair->previous : pair->next;
        for (int k = 0; k < 2; ++k) {
            ISS_sgmnt* s = pair->sgmnt[k];
            ISS_vrtx* v = joint == 0 ? s->start : s->end;
            const ISS_vrtx* far = joint == 0 ? s->end : s->start;
            const ISS_vrtx* near = neighbour != nullptr ? v : nullptr;
            auto estimate = [&] {
                ISS_v2 t{};
                bool estimated = false;
                if (!ISS__vrtx_tangent(&t, &estimated, v, far, near, 2)) return false;
                // Tangents run in curve order. At the end joint the chord
                // runs from V back to the far end: a chord estimate (two
                // neighbours, or a far end without tangent) is turned round.
                // A mirrored tangent is left as it is: it runs the way the
                // arc does.
                const bool along_chord = near != nullptr || !has_tangent(far);
                if (joint == 1 && estimated && along_chord) t = {-t.u, -t.v};
                v->du = t.u;
                v->dv = t.v;
                v->tangent_status = 1;
                return true;
            };
            if (mode == 0) {
                if (!has_tangent(v) && !estimate() && v->tangent_status == -1) ok = false;
            } else {
                switch (v->tangent_status) {
                case 1:
                    if (!estimate()) ok = false;
                    break;
                case 2: {
                    const ISS_v2 t = ISS__vrtx_central_tangent(v);
                    if (t.u != NULL_DOUBLE) {
                        v->du = t.u;
                        v->dv = t.v;
                    }
                    break;
                }
                case 3: break;
                default: ok = false;
                }
            }
        }
        if (mode == 1) {
            ISS_sgmnt* s1 = pair->sgmnt[0];
            ISS_sgmnt* s2 = pair->sgmnt[1];
            reconcile_joint(joint == 0 ? s1->start : s1->end, joint == 0 ? s2->start : s2->end, pair, info);
        }
    }
    return ok;
}

int ISS__shape_sgmnt_pair(ISS_sgmnt_pair* pair, ISS_approx_problem* p, const ISS_surface_infos& info,
                          const ISS_approx_control* c, int start_mode, int end_mode)
{
    ISS_v2 before[2][2];
    for (int k = 0; k < 2; ++k) {
        before[k][0] = tangent_of(pair->sgmnt[k]->start);
        before[k][1] = tangent_of(pair->sgmnt[k]->end);
    }
    if (pair->status != ISS_pair_unshaped) return 2;
    if (!ISS__end_tangents(pair, p, info, c, start_mode, end_mode)) {
        pair->status = ISS_pair_unshaped;
        pair->deviation = NULL_DOUBLE;
        ISS__unset_interior(pair->sgmnt[0]);
        ISS__unset_interior(pair->sgmnt[1]);
        return 0;
    }
    bool built[2];
    for (int k = 0; k < 2; ++k) {
        ISS_sgmnt* s = pair->sgmnt[k];
        ISS_v2 cv{};
        built[k] = ISS__quadratic_control_vrtx(&cv, s);
        ISS_vrtx* head = s->interior;
        ISS__fresh_vrtx(head);
        head->interior = s;
        if (built[k]) {
            head->u = cv.u;
            head->v = cv.v;
            head->sample_code = 0;
        }
    }
    int result = built[0] && built[1] ? 2 : 1;
    pair->status = result == 2 ? ISS_pair_shaped : ISS_pair_unshapeable;
    pair->deviation = NULL_DOUBLE;

    auto changed = [&](int joint) {
        for (int k = 0; k < 2; ++k) {
            const ISS_vrtx* v = joint == 0 ? pair->sgmnt[k]->start : pair->sgmnt[k]->end;
            const ISS_v2 old = before[k][joint];
            if (old.u == NULL_DOUBLE || !has_tangent(v)) {
                if ((old.u == NULL_DOUBLE) != !has_tangent(v)) return true;
                continue;
            }
            if (!ISS__parallel_2d(old, tangent_of(v))) return true;
        }
        return false;
    };
    if (changed(0) && pair->previous != nullptr) {
        pair->previous->status = ISS_pair_unshaped;
        if (ISS__shape_sgmnt_pair(pair->previous, p, info, c, 0, 0) == 0) result = 0;
    }
    if (changed(1) && pair->next != nullptr) {
        pair->next->status = ISS_pair_unshaped;
        if (ISS__shape_sgmnt_pair(pair->next, p, info, c, 0, 0) == 0) return 0;
    }
    return result;
}
