// Terminators of intersection curves: in which end region a parameter
// lies, whether it falls on a chart point, a parameter estimate for a
// point between two hvecs, the two surface points of the curve at a
// parameter, the plane through a terminator, how far the curve strays from
// its surfaces near one, and whether a proposed branch is valid.
//
// Between a 'T' limit and the first (last) chart hvec the curve is not
// charted, only bridged by the limit's two hvecs; the enquiries here read
// the chart and the limits and never march. A 'T' limit holds two hvecs
// (the receive refuses one with fewer).
#include "kernel/geometry/qcu.h"

#include "kernel/check/gch.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_TERMINATOR";

double length(vector v) { return std::sqrt(dot(v, v)); }

// RES_linear is a fixed bound, so the enquiries below tighten the test by scaling the argument:
// passing 10 * d accepts only a tenth of RES_linear, passing 20 * w a twentieth.
bool within_linear(double d) { return std::fabs(d) <= RES_linear(); }

// A null limit counts as no terminator, so callers may pass curve->start or curve->end unchecked.
bool is_terminator(const LIMIT_s* limit) { return limit != nullptr && limit->type == 'T'; }

// The pointer leads into the limit's own hvecs, not to a copy. In a 'T' limit, hvec 0 is the
// terminator and hvec 1 the one beside the chart, at either end of the curve.
hvec* limit_hvec(LIMIT_s* limit, int i) { return &GDS_hvecs(limit->hvec)[i]; }

hvec* chart_hvec(CHART_s* chart, int i) { return &GDS_hvecs(chart->hvec)[i]; }

}  // namespace

// Compares t with the chart's first and last parameters. Only a 'T' limit gives an end region;
// past any other kind of end the answer is QCU_between. With a chart from 2 to 9 and a 'T' start,
// 1.5 is near the start and 2 is between, since the tests are strict.
int QCU_terminator_region(double t, INTERSECTION_s* curve)
{
    CHART_s* chart = QCU_required_chart(curve);
    const int n = QCU_chart_count(chart);
    const double t0 = QCU_chart_index_to_parameter(0, chart);
    const double tl = QCU_chart_index_to_parameter(n - 1, chart);
    const bool start_t = is_terminator(curve->start);
    const bool end_t = is_terminator(curve->end);
    if (start_t && t < t0) return QCU_near_start;
    if (end_t && t > tl) return QCU_near_end;
    // A chart of one hvec has no interval between chart points, so a t equal to its only parameter
    // goes to a terminator's bridge where there is one, the start being preferred.
    if (n == 1) return start_t ? QCU_near_start : end_t ? QCU_near_end : QCU_between;
    return QCU_between;
}

// Tries the chart points first and the ends of the curve's interval second. The index is written
// even when the answer is false, and can fall outside 0 to n - 1 when t lies on a terminator.
bool QCU_parameter_at_chart_point(int* index, double t, INTERSECTION_s* curve)
{
    interval range;
    QCU_intersection_interval(&range, NULL_INT, curve);
    CHART_s* chart = QCU_required_chart(curve);
    double offset = 0.0;
    *index = QCU_chart_parameter_to_index(&offset, t, chart);
    if (within_linear(10.0 * std::fabs(offset))) return true;
    const double a = 10.0 * std::fabs(t - range.low);
    const double b = 10.0 * std::fabs(range.high - t);
    if (!within_linear(a) && !within_linear(b)) return false;
    // Here t is off the chart points but on an end of the interval, so the chart index is stepped
    // outwards. The low end is tested first and wins if both are within tolerance.
    if (within_linear(a)) {
        *index -= 1;  // -1 for a 'T' start: the terminator itself
        return true;
    }
    *index += 1;  // n for a 'T' end
    return true;
}

// The evaluator's name for the same question.
bool QCU_chart_index_at_parm(int* index, double t, INTERSECTION_s* curve)
{
    return QCU_parameter_at_chart_point(index, t, curve);
}

// Projects the point onto the chord from A to B and maps the distance along it linearly to a
// parameter. NULL_DOUBLE means the projection falls off the chord. The index is read only for
// QCU_between; for an end region the limit there must hold its two hvecs, which is not tested
// here.
double QCU_intersection_parm_estimate(vector point, INTERSECTION_s* curve, int index, int which)
{
    CHART_s* chart = QCU_required_chart(curve);
    const int n = QCU_chart_count(chart);
    interval range;
    QCU_intersection_interval(&range, NULL_INT, curve);
    const hvec* A = nullptr;
    const hvec* B = nullptr;
    double tA = NULL_DOUBLE, tB = NULL_DOUBLE;
    if (which == QCU_near_start) {
        A = limit_hvec(curve->start, 0), tA = range.low;
        B = limit_hvec(curve->start, 1), tB = QCU_chart_index_to_parameter(0, chart);
    } else if (which == QCU_near_end) {
        // The limit's hvecs are taken in reverse here, because the terminator, hvec 0, comes last
        // along the curve. A is thus the end of lower parameter in all three regions.
        A = limit_hvec(curve->end, 1), tA = QCU_chart_index_to_parameter(n - 1, chart);
        B = limit_hvec(curve->end, 0), tB = range.high;
    } else {
        if (index < 0 || index >= n) return NULL_DOUBLE;
        A = chart_hvec(chart, index), tA = QCU_chart_index_to_parameter(index, chart);
        // The last chart hvec has no successor, so B stays null, L stays 0 and w is the plain
        // distance from A.
        if (index != n - 1) B = chart_hvec(chart, index + 1), tB = QCU_chart_index_to_parameter(index + 1, chart);
    }
    double L = 0.0, w = length(point - A->pvec);
    if (B != nullptr) {
        L = length(B->pvec - A->pvec);
        // Coincident hvecs give no direction to project on, and the division by L would fail.
        if (L == 0.0) return tA;
        w = dot(point - A->pvec, B->pvec - A->pvec) / L;
    }
    // Points this close to an hvec take its exact parameter, so rounding in the interpolation does
    // not shift it.
    if (within_linear(20.0 * std::fabs(w))) return tA;
    if (B != nullptr && within_linear(20.0 * std::fabs(w - L))) return tB;
    // The projection lies before A. Only ahead of the first chart hvec is a shortfall of up to
    // RES_linear forgiven; elsewhere the point belongs to another interval.
    if (w < 0) {
        if (which == QCU_between && index == 0 && within_linear(-w)) return tA;
        return NULL_DOUBLE;
    }
    if (w > L) {
        if (which == QCU_between && index == n - 1 && within_linear(w)) return tA;
        // Past the last chart hvec it is the full distance from B that must be within RES_linear,
        // not just the overshoot along the chord, so a point well off to the side is refused.
        if (which == QCU_between && index == n - 2 && B != nullptr) {
            vector d = point - B->pvec;
            if (std::fabs(d.x) < RES_small) d.x = 0.0;
            if (std::fabs(d.y) < RES_small) d.y = 0.0;
            if (std::fabs(d.z) < RES_small) d.z = 0.0;
            if (dot(d, d) <= RES_linear_squared()) return tB;
        }
        return NULL_DOUBLE;
    }
    // L is not zero here: with B null, a w of 0 returned tA above and a larger one left through w
    // > L. With tA = 3, tB = 5, L = 2 and w = 0.5 the result is 3 + 2 * 0.5 / 2 = 3.5.
    return tA + (tB - tA) * w / L;
}

// Builds the plane holding the terminator, the chord to the limit's second hvec and a surface
// normal at the terminator. The normal is sought by falling preference: status 0 from QSU_normal
// on either surface, then status 1, then a pseudo normal, and last the second hvec's tangent. An
// end of 1 means the curve's end, any other value its start. The plane is temporary and passes to
// the caller.
PLANE_s* QCU_make_term_plane(bool* used_tangent, int* surface_number, INTERSECTION_s* curve, int end)
{
    LIMIT_s* limit = end == 1 ? curve->end : curve->start;
    hvec* h0 = limit_hvec(limit, 0);
    hvec* h1 = limit_hvec(limit, 1);
    *used_tangent = false;
    *surface_number = 0;
    svec on[2];
    for (int s = 0; s < 2; ++s) QCU_set_svec(&on[s], curve->surface[s], h0->pvec, h0->u[s], h0->v[s]);
    vector normal = null_vector;
    vector candidate[2] = {null_vector, null_vector};
    bool found = false;
    for (int s = 0; s < 2 && !found; ++s) {
        vector n = null_vector;
        const int status = QSU_normal(&n, &on[s], false);
        if (status == 0) {
            normal = n, *surface_number = s, found = true;
        } else if (status == 1) {
            // Held back rather than used at once, so that a status 0 normal on the second surface
            // still beats a status 1 normal on the first.
            candidate[s] = n;
        }
    }
    for (int s = 0; s < 2 && !found; ++s)
        if (!vector_is_null(candidate[s])) normal = candidate[s], *surface_number = s, found = true;
    for (int s = 0; s < 2 && !found; ++s) {
        vector n = null_vector;
        if (QSU_pseudo_normal(&n, &on[s])) {
            if (vector_is_null(n))
                ERR_report(module_name, file_label, "QCU_make_term_plane", ERR_mild_internal, 0,
                           "Inconsistent Pseudo normal return");
            normal = n, *surface_number = s, found = true;
        }
    }
    if (!found) {
        normal = h1->tangent;
        *surface_number = 0;
        *used_tangent = true;
    }
    vector plane_normal = MAT_normalise(cross(h1->pvec - h0->pvec, normal));
    // At the end the chord from h0 runs back along the curve, which reverses the cross product.
    // Negating restores the sense: with surface normal (0,0,1), a start chord (1,0,0) gives
    // (0,-1,0), and an end chord (-1,0,0) gives (0,1,0), negated to (0,-1,0).
    if (end == 1) plane_normal = -plane_normal;
    return GDS_create_plane(h0->pvec, plane_normal, DS_temporary, null_vector);
}

// ---------------------------------------------------------------------------
// Surface points at a parameter
// ---------------------------------------------------------------------------

namespace {

bool is_quadric(const node* s)
{
    const int t = DS_node_type(s);
    return t == SPHERE_nt || t == CYLINDER_nt || t == CONE_nt;
}

// A plane and a blend boundary whose blend's spine is an intersection
// curve: the plane (null when the pair is not such).
PLANE_s* QCU__plane_blend_bound_pair(node* a, node* b, BLEND_BOUND_s** bound)
{
    // The bound is written only once every test has passed, so a failed first ordering leaves it
    // untouched for the second.
    const auto pick = [&](node* p, node* q) -> PLANE_s* {
        if (DS_node_type(p) != PLANE_nt || DS_node_type(q) != BLEND_BOUND_nt) return nullptr;
        auto* bb = reinterpret_cast<BLEND_BOUND_s*>(q);
        if (bb->blend == nullptr || DS_node_type(bb->blend) != BLENDED_EDGE_nt) return nullptr;
        const auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(bb->blend);
        if (blend->spine == nullptr || DS_node_type(blend->spine) != INTERSECTION_nt) return nullptr;
        *bound = bb;
        return reinterpret_cast<PLANE_s*>(p);
    };
    if (PLANE_s* p = pick(a, b)) return p;
    return pick(b, a);
}

// The three surface estimates at Pq for the blend-spine case: on the
// spine's plane offset from the cutting pair's plane, on the spine's other
// surface from the spine estimate's parameters on it, and on the cutting
// plane, each with the point of the spine estimate from Pq.
void QCU__spine_estimates(REL_su_est_s three[3], INTERSECTION_s* spine, int offset_index, vector Pq,
                          node* cutting_plane)
{
    REL_cu_est_s on_spine{};
    REL_est_parm_on_curve(&on_spine, reinterpret_cast<node*>(spine), Pq);
    REL_init_su_est(&three[0], spine->surface[offset_index], Pq, on_spine.estimate_pvec, NULL_DOUBLE, NULL_DOUBLE,
                    null_vector, false);
    // The underlying parameters are stored as one u, v pair per spine surface. With offset_index 0
    // the other surface is 1, whose pair sits at positions 2 and 3.
    const double* on_other = on_spine.underlying_parms + 2 * (1 - offset_index);
    REL_init_su_est(&three[1], spine->surface[1 - offset_index], Pq, on_spine.estimate_pvec, on_other[0],
                    on_other[1], null_vector, false);
    REL_init_su_est(&three[2], cutting_plane, Pq, on_spine.estimate_pvec, NULL_DOUBLE, NULL_DOUBLE,
                    reinterpret_cast<PLANE_s*>(cutting_plane)->normal, false);
}

// The special case of a plane beside a blend boundary whose spine is the
// intersection of a plane offset from it and another surface.
bool QCU__svecs_via_blend_spine(svec* sv_a, svec* sv_b, node* a, node* b, const REL_su_est_s* estimates,
                                node* cutting_plane)
{
    BLEND_BOUND_s* bound = nullptr;
    PLANE_s* plane = QCU__plane_blend_bound_pair(a, b, &bound);
    if (plane == nullptr) return false;
    const auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(bound->blend);
    auto* spine = reinterpret_cast<INTERSECTION_s*>(blend->spine);
    // The range is taken from the opposite side to the boundary number: boundary 0 reads range[1],
    // boundary 1 reads range[0].
    const double r = blend->range[(bound->boundary + 1) % 2];
    vector shift = r * plane->normal;
    if (plane->sense == '-') shift = -shift;
    int offset_index = -1;
    for (int i = 0; i < 2 && offset_index < 0; ++i) {
        // Looks for the spine surface that is the given plane moved by r. The distance is signed,
        // so a plane at the same distance on the wrong side does not match.
        node* s = spine->surface[i];
        if (DS_node_type(s) != PLANE_nt) continue;
        double distance = 0.0;
        bool reversed = false;
        if (!QSU_surfaces_offset(&distance, &reversed, reinterpret_cast<node*>(plane), s)) continue;
        if (reversed) distance = -distance;
        if (std::fabs(distance - r) <= RES_linear()) offset_index = i;
    }
    if (offset_index < 0) return false;
    REL_su_est_s three[3];
    // The whole problem is moved by the shift, solved on the spine's surfaces and moved back. The
    // cutting plane needs no move, because its normal is the chord, which lies in the plane, while
    // the shift runs along the plane's normal.
    QCU__spine_estimates(three, spine, offset_index, estimates[0].relax_pvec + shift, cutting_plane);
    svec r0{}, r1{}, r2{};
    int status = -1;
    if (!REL_to_three_surfaces(&r0, &r1, &r2, &status, three, 0) || status != 0) return false;
    // With r = 2 on the plane z = 0, normal (0,0,1) and sense '+', a spine solution (1,0,2) comes
    // back as (1,0,0). Both svecs get this one point, without parameters.
    const vector point = 0.5 * (r0.pvec + r1.pvec) - shift;
    QCU_set_svec(sv_a, a, point, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(sv_b, b, point, NULL_DOUBLE, NULL_DOUBLE);
    return true;
}

// The unit direction from p to q, normalised after scaling by its largest
// component.
vector direction_between(vector p, vector q) { return MAT_normalise_scaled(q - p); }

}  // namespace

// Finds the curve point at t by cutting the two surfaces with a plane across the chord of the
// bracketing hvecs. surface_a must be the curve's surface k and surface_b the other one, since k
// picks the hvec parameters. The attempts run from quadric pair to cache, blend spine,
// three-surface solve and fall-back seeds. Once the hvecs are chosen, a false return can leave
// seeds or a rejected solution in the svecs.
bool QCU_svecs_from_parm(svec* sv_a, svec* sv_b, node* surface_a, node* surface_b, double t, INTERSECTION_s* curve,
                         int index, int which, int k)
{
    interval range;
    QCU_intersection_interval(&range, NULL_INT, curve);
    CHART_s* chart = QCU_ensure_chart(curve);
    const int n = QCU_chart_count(chart);
    const hvec* H = nullptr;
    const hvec* H2 = nullptr;
    double tH = NULL_DOUBLE, tH2 = NULL_DOUBLE;
    if (which == QCU_near_start) {
        H = limit_hvec(curve->start, 0), tH = range.low;
        H2 = limit_hvec(curve->start, 1), tH2 = QCU_chart_index_to_parameter(0, chart);
    } else if (which == QCU_near_end) {
        H = limit_hvec(curve->end, 1), tH = QCU_chart_index_to_parameter(n - 1, chart);
        H2 = limit_hvec(curve->end, 0), tH2 = range.high;
    } else {
        if (index < 0) {
            ERR_report(module_name, file_label, "QCU_svecs_from_parm", ERR_warning, 0,
                       "Received negative value of index");
            return false;
        }
        if (index >= n) return false;
        H = chart_hvec(chart, index), tH = QCU_chart_index_to_parameter(index, chart);
        if (index != n - 1) H2 = chart_hvec(chart, index + 1), tH2 = QCU_chart_index_to_parameter(index + 1, chart);
    }
    // Seeds of an hvec: its parameters on surface k for A; on the other
    // surface for B between chart hvecs, none at a terminator bridge.
    const auto seed = [&](const hvec* h, svec* a, svec* b) {
        QCU_set_svec(a, surface_a, h->pvec, h->u[k], h->v[k]);
        if (which == QCU_between) QCU_set_svec(b, surface_b, h->pvec, h->u[1 - k], h->v[1 - k]);
        else QCU_set_svec(b, surface_b, h->pvec, NULL_DOUBLE, NULL_DOUBLE);
    };
    seed(H, sv_a, sv_b);
    // At an hvec, or at the last chart hvec with no successor, the seeds already are the answer,
    // and neither solver nor cache is involved.
    if (H2 == nullptr || within_linear(10.0 * std::fabs(t - tH))) return true;
    const vector D = H2->pvec - H->pvec;
    const double D_length = length(D);
    if (D_length == 0.0 || tH2 == tH) return true;  // the two hvecs are one point
    // The fraction f of the parameter interval is also the fraction of the chord where the cutting
    // plane stands. This is the linear law QCU_intersection_parm_estimate inverts, so a point
    // found on this plane projects back to t.
    const double f = (t - tH) / (tH2 - tH), g = 1.0 - f;
    const vector u_hat = (1.0 / D_length) * D;
    const vector P_lin = H->pvec + f * D;
    // V1 steps forward from H along its tangent and V2 steps back from H2 along its own, each
    // scaled by the part of the chord to be covered. A null tangent gives a zero step.
    const vector V1 = (f * dot(H->tangent, D)) * H->tangent;
    const vector V2 = (-g * dot(H2->tangent, D)) * H2->tangent;
    // Blends the two tangent steps with the chord point. The weights sum to 1: f = 0.25 gives
    // 0.5625, 0.375 and 0.0625. Q meets H at f = 0 and H2 at f = 1, and serves below as the first
    // fall-back seed.
    const vector Q = (g * g) * (H->pvec + V1) + (2 * f * g) * P_lin + (f * f) * (H2->pvec + V2);

    // Quadric pairs are tried from H by distance and direction along the chord, with no cutting
    // plane. If this fails, control goes on to the general solution.
    if (which == QCU_between && is_quadric(surface_a) && is_quadric(surface_b)) {
        REL_two_su_est_s two{};
        REL_su_est_from_hvec(&two, H, surface_a, surface_b, f * D_length, u_hat);
        int status = -1;
        if (REL_to_two_surfaces(sv_a, sv_b, &status, 2, &two)) return true;
    }

    const bool near_is_first = f < 0.5;
    const hvec* near = near_is_first ? H : H2;
    const vector V = near_is_first ? V1 : V2;
    svec near_a{}, near_b{};
    seed(near, &near_a, &near_b);
    PLANE_s* plane = GDS_create_plane(P_lin, u_hat, DS_temporary, null_vector);
    // The function leaves through several returns below, so the temporary plane is tied to this
    // scope instead of being released at each one.
    const DS_block_scope plane_freed(plane);
    node* cutting = reinterpret_cast<node*>(plane);

    REL_su_est_s estimates[3];
    const auto from_near_end = [&]() {
        REL_est_parms_near_svec(&estimates[0], &near_a, V);
        REL_est_parms_near_svec(&estimates[1], &near_b, V);
        REL_est_parms_on_surface(&estimates[2], cutting, near->pvec + V, 0, NULL_DOUBLE);
    };
    bool from_cache = false;
    {
        int entry = -1;
        double entry_t = NULL_DOUBLE;
        svec e1{}, e2{};
        vector derivative;
        // A cached point helps only if it lies between the same two hvecs, as another interval of
        // the chart has a different chord.
        if (QCU_closest_parm_cached_svecs(curve, t, which, k, &entry, &entry_t, &e1, &e2, &derivative) &&
            tH <= entry_t && entry_t <= tH2) {
            const svec& ea = k == 0 ? e1 : e2;
            const svec& eb = k == 0 ? e2 : e1;
            // Signed distances along the chord from the cutting plane, for the cached point and
            // for the nearer hvec. A cached point already on the plane is returned as it stands.
            const double a = dot(e1.pvec - P_lin, u_hat);
            const double b = dot(near_a.pvec - P_lin, u_hat);
            if (std::fabs(a) <= RES_relative) {
                *sv_a = ea;
                *sv_b = eb;
                QCU_increment_cache(curve, entry);
                return true;
            }
            // The cached seed must be over five times closer than the hvec. With |b| = 0.5, a
            // distance of 0.08 qualifies and 0.1 does not. The shift by -a then puts the seed on
            // the cutting plane.
            if (5 * std::fabs(a) < std::fabs(b)) {
                const vector shift = -a * u_hat;
                REL_est_parms_near_svec(&estimates[0], &ea, shift);
                REL_est_parms_near_svec(&estimates[1], &eb, shift);
                REL_est_parms_on_surface(&estimates[2], cutting, e1.pvec + shift, 0, NULL_DOUBLE);
                QCU_increment_cache(curve, entry);
                from_cache = true;
            }
        }
    }
    if (!from_cache) from_near_end();

    svec on_plane{};
    int status = -1;
    // Compares the directions from H to the solution and from there to H2 with the chord. Neither
    // may lean away from it more than the tangent at that hvec does, with 0.02 allowed on the
    // cosine: a tangent at 30 degrees has cosine 0.866, so 0.846 or about 32 degrees still passes.
    // When the tangent step is negligible there is no direction to judge by, and the point is
    // accepted.
    const auto accepted = [&]() {
        vector step = V;
        if (std::fabs(step.x) < RES_small) step.x = 0.0;
        if (std::fabs(step.y) < RES_small) step.y = 0.0;
        if (std::fabs(step.z) < RES_small) step.z = 0.0;
        if (std::sqrt(dot(step, step)) <= RES_linear()) return true;
        const vector a1 = direction_between(H->pvec, sv_a->pvec);
        const vector a2 = direction_between(sv_a->pvec, H2->pvec);
        return dot(a1, u_hat) >= dot(H->tangent, u_hat) - 0.02 && dot(a2, u_hat) >= dot(H2->tangent, u_hat) - 0.02;
    };
    // The blend-spine solution and the three-surface one face the same
    // acceptance: a point that runs back against the hvecs' tangents is
    // discarded, and the fall-backs below are tried.
    bool solved = QCU__svecs_via_blend_spine(sv_a, sv_b, surface_a, surface_b, estimates, cutting);
    if (!solved) {
        solved = REL_to_three_surfaces(sv_a, sv_b, &on_plane, &status, estimates, 0);
        // A failure from the cached seed does not rule out the hvec's own, so the solve is
        // repeated from there.
        if (!solved && from_cache) {
            from_near_end();
            solved = REL_to_three_surfaces(sv_a, sv_b, &on_plane, &status, estimates, 0);
        }
    }
    if (solved && !accepted()) solved = false;
    const vector far_point = near_is_first ? H2->pvec + V2 : H->pvec + V1;
    // The fall-back seeds are bare points, with no hvec parameters carried over. The blended point
    // comes first, then the tangent step from the nearer hvec, then that from the farther one; the
    // first that solves ends the search.
    for (const vector& at : {Q, near->pvec + V, far_point}) {
        if (solved) break;
        REL_est_parms_on_surface(&estimates[0], surface_a, at, 0, NULL_DOUBLE);
        REL_est_parms_on_surface(&estimates[1], surface_b, at, 0, NULL_DOUBLE);
        REL_est_parms_on_surface(&estimates[2], cutting, at, 0, NULL_DOUBLE);
        solved = REL_to_three_surfaces(sv_a, sv_b, &on_plane, &status, estimates, 0);
    }
    if (!solved) return false;
    // Cache entries are kept in the curve's surface order, whatever k the caller used, so the
    // exchange made when reading an entry is applied in reverse here.
    const svec* first = k == 0 ? sv_a : sv_b;
    const svec* second = k == 0 ? sv_b : sv_a;
    QCU_cache_intersection(curve, which, k, t, first, second, null_vector, null_vector);
    return true;
}

// Evaluates the curve at one parameter inside the bridge, relaxes that point onto each surface and
// returns the larger distance moved. A surface on which the relaxation fails adds nothing to the
// result.
double QCU_branch_error(INTERSECTION_s* curve, int region)
{
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, reinterpret_cast<node*>(curve));
    CHART_s* chart = QCU_ensure_chart(curve);
    const int n = QCU_chart_count(chart);
    double t = NULL_DOUBLE;
    const hvec* H = nullptr;
    if (region == QCU_near_start) {
        // The sample lies a tenth of the way from the terminator to the chart: with the range
        // starting at 0 and the first chart parameter 5, t is 0.5.
        t = 0.1 * QCU_chart_index_to_parameter(0, chart) + 0.9 * space.range.low;
        H = chart_hvec(chart, 0);
    } else if (region == QCU_near_end) {
        t = 0.1 * QCU_chart_index_to_parameter(n - 1, chart) + 0.9 * space.range.high;
        H = chart_hvec(chart, n - 1);
    } else {
        ERR_report(module_name, file_label, "QCU_branch_error", ERR_severe, 0,
                   "Region is neither near_start nor near_end terminator");
    }
    cvec C{};
    // Status 4 yields no point to measure, and the result is then zero.
    if (QCU_cvec_at_parm(&C, nullptr, 0, t, reinterpret_cast<node*>(curve)) == 4) return 0.0;
    double largest = 0.0;
    for (int i = 0; i < 2; ++i) {
        svec near{};
        QCU_set_svec(&near, curve->surface[i], H->pvec, H->u[i], H->v[i]);
        REL_su_est_s estimate{};
        // The estimate starts from the chart hvec's parameters on this surface, moved by the
        // offset to the curve point, so the relaxation begins on the right part of the surface.
        REL_est_parms_near_svec(&estimate, &near, C.pvec - H->pvec);
        svec relaxed{};
        int status = -1;
        if (REL_to_surface(&relaxed, &status, 0, &estimate)) largest = std::max(largest, length(relaxed.pvec - C.pvec));
    }
    return largest;
}

// Builds a trial curve from terminator h1 towards h2, marches it and checks three points of it on
// both surfaces. The hvecs are copies, so the caller's stay unchanged. *out is null if the march
// fails; after any other false return it still holds the temporary branch.
bool QCU_check_branch_valid(INTERSECTION_s** out, hvec h1, hvec h2, node* s1, node* s2)
{
    h1.t = h2.t = NULL_DOUBLE;
    h1.tangent = null_vector;
    bool valid = GDS_hvec_ensure_tangent(s1, s2, &h2) == 0;
    // The branch must run from h1 to h2. Exchanging the surfaces reverses the curve's direction,
    // so the parameter pairs in both hvecs are exchanged and the tangent negated with it. With h1
    // at x = 0, h2 at x = 1 and tangent (-1,0,0) the product is -1, and the tangent becomes
    // (1,0,0).
    if (!vector_is_null(h2.tangent) && dot(h2.pvec - h1.pvec, h2.tangent) < 0) {
        std::swap(s1, s2);
        MAR__swap_hvec_surfaces(&h1);
        MAR__swap_hvec_surfaces(&h2);
        h2.tangent = -h2.tangent;
    }
    // The terminator must come first, as the readers of a 'T' limit take hvec 0 for it.
    const hvec limit[2] = {h1, h2};
    INTERSECTION_s* branch = GDS_create_intersection(s1, s2, 'T', limit, '_', nullptr, DS_temporary);
    *out = branch;
    const int marched = MAR_explore(explore_args{nullptr, branch, RES_size_box(), 0, nullptr, 0, 0, NULL_DOUBLE});
    if (marched == MAR_explore_singular || marched == MAR_explore_failed) {
        *out = nullptr;
        return false;
    }
    cvec c1{}, c2{};
    QCU_set_cvec(&c1, reinterpret_cast<node*>(branch), h1.pvec, NULL_DOUBLE);
    QCU_set_cvec(&c2, reinterpret_cast<node*>(branch), h2.pvec, NULL_DOUBLE);
    QCU_parameterise_cvec(&c1, 1);
    QCU_parameterise_cvec(&c2, 1);
    // Without a parameter for both hvecs there is no interval to sample.
    if (c1.t == NULL_DOUBLE || c2.t == NULL_DOUBLE) return false;
    // The weight f belongs to c1, so sampling starts near h2: parameters 0 and 8 give 6, 4 and 2.
    // A sample that evaluates with status 4 is passed over without counting against the branch.
    for (double f : {0.25, 0.5, 0.75}) {
        if (!valid) break;
        cvec at{};
        if (QCU_cvec_at_parm(&at, nullptr, 0, f * c1.t + (1 - f) * c2.t, reinterpret_cast<node*>(branch)) == 4)
            continue;
        for (node* s : {s1, s2}) {
            svec on{};
            QCU_set_svec(&on, s, at.pvec, NULL_DOUBLE, NULL_DOUBLE);
            if (GCH_check_handler("QCU", "QCU_check_branch_valid", [&] { return GCH_check_svec(&on); }) != 0) {
                valid = false;
                break;
            }
        }
    }
    return valid;
}
