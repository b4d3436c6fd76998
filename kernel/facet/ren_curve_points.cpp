// Points on rendering curves: evaluation on the exact curve or along the
// polyline chord that holds a parameter, tangents, and the moves of a point
// between the two representations (re-evaluation where that stays within
// the chord tolerance, else relaxation onto the exact curve or the nearest
// point of the polyline).
//
// Every point handed out is in the rendering curve's transformed space; the
// stored curve and polyline are untransformed. Every polyline reservation
// taken here is released before returning, an unwind included.
#include "kernel/facet/ren.h"

#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "REN";
constexpr const char* file_label = "REN_CURVE_POINTS";

// The nesting of `REN_relax_to_b_curve` on the calling thread.
class relax_depth {
public:
    // Raising the count in the constructor and lowering it in the destructor keeps the two paired
    // on every way out of the routine, an exception included.
    relax_depth() { ++depth_; }
    ~relax_depth() { --depth_; }
    relax_depth(const relax_depth&) = delete;
    relax_depth& operator=(const relax_depth&) = delete;
    // The calling object has already counted itself, so depths 1 to 4 pass and the fifth nested
    // call is refused.
    bool too_deep() const { return depth_ > max_depth; }

private:
    static constexpr int max_depth = 4;
    // Thread-local, so that relaxations running at once on several threads do not add to each
    // other's depth.
    static thread_local int depth_;
};
thread_local int relax_depth::depth_ = 0;

// Kinds whose points are found again by evaluation at their parameter.
bool evaluated_again(const node* curve)
{
    // A kind that falls to the default goes straight to relaxation in `REN_translate_cvec_2`, even
    // when its point carries a parameter.
    switch (DS_node_type(curve)) {
    case PARACURVE_nt:
    case CPC_nt:
    case PE_CURVE_nt:
    case B_CURVE_nt:
    case SP_CURVE_nt:
    case SILHOUETTE_nt: return true;
    default: return false;
    }
}

int resolved_mode(int mode, const node* curve)
{
    // An explicit mode passes through unchanged. Natural mode means exact for lines, circles and
    // ellipses and polyline for everything else; the B-curve flag that `REN_exact_is_natural`
    // reads plays no part here.
    if (mode != REN_mode_natural) return mode;
    return REN_is_line_or_conic(curve) ? REN_mode_exact : REN_mode_polyline;
}

bool same_point(vector a, vector b)
{
    const vector d = MAT_snap_small_components(a - b);
    return dot(d, d) <= RES_linear_squared();
}

vector untransformed(vector p, const TRANSFORM_s* transform)
{
    if (transform != nullptr) MAT_inverse_transform_point(p, transform);
    return p;
}

// Evaluation along the polyline; the caller holds a reservation.
void polyline_cvec_at_parm(ren_cvec* out, vector* derivatives, int n, double t, ren_curve* curve)
{
    const ren_polyline* polyline = curve->polyline;
    const int c = polyline->c;
    // On a curve of '-' sense the stored parameters fall as the index rises, so the search below
    // goes through `index` to see them rising. With c = 3, step 0 is then stored point 3 and step
    // 3 is stored point 0.
    const bool minus = FCT__sense_of(curve->start.curve) == '-';
    if (derivatives != nullptr) {
        // A chord is straight, so orders 2 and above stay zero; slots 0 and 1 are filled further
        // down. The array must hold n + 1 vectors.
        for (int k = 1; k <= n; ++k) derivatives[k] = {0.0, 0.0, 0.0};
    }
    if (c <= 0) {
        // One point (a degenerate piece): no chord, the point itself.
        *out = ren_cvec{curve, true, polyline->pv[0], t};
        if (derivatives != nullptr) derivatives[0] = out->pvec;
        return;
    }
    // Points in order of increasing parameter.
    auto index = [&](int m) { return minus ? c - m : m; };
    const double p = RES_angular();
    int m = 0;
    // Takes the last chord whose lower parameter is not above t, with an angular resolution of
    // slack so that a t just short of a vertex uses the chord beginning there. With parameters 0,
    // 1, 3 and t = 2 the search stops at k = 1. A t before the first point finds nothing and keeps
    // chord 0.
    for (int k = c - 1; k >= 0; --k) {
        if (polyline->pr[index(k)] <= t + p) {
            m = k;
            break;
        }
    }
    const vector p0 = polyline->pv[index(m)];
    const vector p1 = polyline->pv[index(m + 1)];
    const double t0 = polyline->pr[index(m)];
    double length = std::fabs(polyline->pr[index(m + 1)] - t0);
    // Two neighbouring points with the same parameter would make the division below blow up, so
    // the step is raised to the resolution and the evaluation carries on after a mild report.
    if (length <= p) {
        ERR_report(module_name, file_label, "REN_cvec_at_parm", ERR_mild_internal, 0,
                   "Parametrically coincident polyline points in $REN_polyline", static_cast<const void*>(polyline));
        length = p;
    }
    // The fraction is not clamped: a t outside the polyline's range extends the first or last
    // chord in a straight line. For the chord from 1 to 3, t = 2 gives s = 0.5, the midpoint.
    const double s = (t - t0) / length;
    *out = ren_cvec{curve, true, (1.0 - s) * p0 + s * p1, t};
    if (derivatives != nullptr) {
        derivatives[0] = out->pvec;
        if (n >= 1) {
            // The slope is the chord over its parameter step. For '-' sense the sign is turned, so
            // the vector points the way the points are stored, towards falling parameter.
            const vector d = (1.0 / length) * (p1 - p0);
            derivatives[1] = minus ? -d : d;
        }
    }
}

}  // namespace

vector REN_transform_point(vector point, const TRANSFORM_s* transform)
{
    if (transform != nullptr) MAT_transform_point(point, transform);
    return point;
}

bool REN_cvec_at_parm(ren_cvec* out, vector* derivatives, int n, double t, ren_curve* curve, int mode, bool hand)
{
    // Without an array no order may be asked for; the loops below over 1 to n then never touch the
    // null pointer.
    if (derivatives == nullptr) n = 0;
    const int resolved = resolved_mode(mode, curve->start.curve);
    if (resolved == REN_mode_polyline) {
        const REN_polyline_reservation reservation(curve, -1);
        // If no reservation can be had, control drops to the exact evaluation below. A caller that
        // asked for the polyline must therefore read `on_poly` in the result to learn which
        // representation it received.
        if (reservation.made()) {
            polyline_cvec_at_parm(out, derivatives, n, t, curve);
            if (curve->transform != nullptr) {
                out->pvec = REN_transform_point(out->pvec, curve->transform);
                // Derivatives are directions and go through the vector transform, while slot 0 is
                // a position and is copied from the transformed point.
                for (int k = 1; k <= n; ++k) MAT_transform_vector(derivatives[k], curve->transform);
                if (derivatives != nullptr) derivatives[0] = out->pvec;
            }
            return true;
        }
    }
    cvec exact{};
    // Code 4 is the one outcome treated as failure; `out` has not been written at that stage.
    if (QCU_handed_cvec_at_parm(&exact, derivatives, n, t, curve->start.curve, hand) == 4) return false;
    REN_ren_cvec_of_cvec(out, &exact, curve, true);
    if (derivatives != nullptr) {
        // The evaluator worked on the stored curve, so slot 0 is replaced by the transformed
        // position and the higher orders are transformed to match.
        derivatives[0] = out->pvec;
        if (curve->transform != nullptr) {
            for (int k = 1; k <= n; ++k) MAT_transform_vector(derivatives[k], curve->transform);
        }
    }
    return true;
}

vector REN_cvec_tangent(const ren_cvec* point, bool hand)
{
    ren_curve* curve = point->curve;
    if (point->on_poly) {
        ren_cvec at{};
        vector derivatives[2];
        // The derivative comes back already transformed, so this branch has nothing left to do but
        // normalise. A one-point polyline yields a zero derivative, which is turned into the null
        // vector before the division by its length.
        if (!REN_cvec_at_parm(&at, derivatives, 1, point->t, curve, REN_mode_polyline, hand)) return null_vector;
        const vector d = derivatives[1];
        if (dot(d, d) == 0.0) return null_vector;
        return MAT_normalise(d);
    }
    // The exact tangent is asked for on the stored curve, so the point is first taken back out of
    // the transformed space. The resulting direction is then carried forward and normalised again,
    // as a transform may change its length.
    cvec exact{curve->start.curve, untransformed(point->pvec, curve->transform), point->t};
    vector tangent = null_vector;
    if (QCU_handed_tangent(&tangent, &exact, hand) != 0 || vector_is_null(tangent)) return null_vector;
    if (curve->transform != nullptr) {
        MAT_transform_vector(tangent, curve->transform);
        tangent = MAT_normalise(tangent);
    }
    return tangent;
}

void REN_exact_cvec(cvec* out, const ren_cvec* point, int thread)
{
    ren_cvec exact = *point;
    if (point->on_poly) {
        // The translation may overwrite its input point, so it is given a copy; the caller's point
        // is const and must stay as it was.
        ren_cvec given = *point;
        REN_translate_cvec_2(&exact, &given, true, thread);
    }
    const ren_curve* curve = exact.curve;
    *out = cvec{curve->start.curve, untransformed(exact.pvec, curve->transform), exact.t};
}

void REN_ren_cvec_of_cvec(ren_cvec* out, cvec* point, ren_curve* curve, bool transform)
{
    // A missing parameter is filled in on the caller's own `point`, not on a copy, before it is
    // read for the result.
    if (point->t == NULL_DOUBLE) QCU_parameterise_cvec(point, 0);
    // Pass `transform` as false when the position is already in the rendering curve's transformed
    // space, or it would be transformed twice.
    const vector p = transform ? REN_transform_point(point->pvec, curve->transform) : point->pvec;
    *out = ren_cvec{curve, false, p, point->t};
}

void REN_translate_cvec_2(ren_cvec* out, ren_cvec* point, bool to_exact, int thread)
{
    // Copied first because `*point` may be rewritten below and `out` may be the same object.
    const ren_cvec given = *point;
    ren_curve* curve = given.curve;
    node* exact_curve = curve->start.curve;

    // A point at an end of an untransformed curve takes that end's parameter;
    // the caller's point is then overwritten as for any other result.
    const bool natural = to_exact == REN_exact_is_natural(exact_curve);
    if (curve->transform == nullptr) {
        // The stored ends are untransformed, so this comparison makes sense just for a curve
        // without a transform. The start is tried first: on a closed curve whose ends coincide,
        // the point takes the start's parameter. Position and `on_poly` are kept as given.
        const cvec* end = same_point(given.pvec, curve->start.pvec) ? &curve->start
                          : same_point(given.pvec, curve->end.pvec) ? &curve->end
                                                                    : nullptr;
        if (end != nullptr) {
            *out = given;
            out->t = end->t;
            if (natural) *point = *out;
            return;
        }
    }
    // The point is already in the representation asked for.
    if (given.on_poly == !to_exact) {
        *out = given;
        return;
    }

    const int mode = to_exact ? REN_mode_exact : REN_mode_polyline;
    ren_cvec result{};
    bool found = false;
    if (evaluated_again(exact_curve) && given.t != NULL_DOUBLE) {
        if (REN_cvec_at_parm(&result, nullptr, 0, given.t, curve, mode, true)) {
            const vector d = result.pvec - given.pvec;
            // Evaluation at the same parameter is accepted if the point moves by no more than the
            // chord tolerance. With `ctol` 0.01, a move of 0.006 is kept (0.000036 against
            // 0.0001), while a move of 0.02 sends the point to relaxation.
            found = dot(d, d) <= curve->ctol * curve->ctol;
        }
    }
    if (!found) {
        ren_cvec start{}, end{};
        ren_cvec* first = &start;
        ren_cvec* second = &end;
        REN_end_cvecs(&first, &second, curve);
        result = ren_cvec{};
        REN_relax_request request{&result, given.t, given.pvec, &start, &end, mode};
        REN_relax_to_b_curve(&request);
        // A null curve is how the relaxation signals failure. The given point is then handed back
        // unmoved, still in its old representation, so the caller has a usable position.
        if (result.curve == nullptr) {
            ERR_report(module_name, file_label, "REN_translate_cvec_2", ERR_mild_internal, 0, "Relaxation failed");
            result = given;
        }
    }
    (void)thread;
    *out = result;
    if (result.curve != nullptr && natural) *point = result;
}

void REN_relax_to_b_curve(REN_relax_request* request)
{
    const ren_cvec* start = request->start;
    ren_curve* curve = start->curve;
    node* exact_curve = curve->start.curve;
    ren_cvec* result = request->result;
    *result = ren_cvec{nullptr, false, null_vector, NULL_DOUBLE};
    // A piece whose ends have no parameter moves its ends onto the polyline
    // through this routine again; the nesting is bounded.
    const relax_depth depth;
    if (depth.too_deep()) {
        ERR_report(module_name, file_label, "REN_relax_to_b_curve", ERR_mild_internal, 0, "Failed");
        return;
    }
    const int mode = resolved_mode(request->mode, exact_curve);

    if (mode == REN_mode_polyline) {
        const REN_polyline_reservation reservation(curve, -1);
        if (reservation.made()) {
            ren_bounded_polyline piece{};
            double t = request->t;
            // A known parameter is first pulled into the range between the two ends and then
            // selects a piece of the polyline to search. The second test matters because the pull
            // itself may yield no parameter, and the search then covers the piece between the
            // ends.
            if (t != NULL_DOUBLE) t = REN_pull_into_p_space(t, start, request->end);
            if (t != NULL_DOUBLE) {
                piece = REN_polyline_piece_at_parm(curve, t);
            } else {
                // Copies, because `REN_bounded_polyline` takes its ends by non-const pointer and
                // the request's ends belong to the caller.
                ren_cvec s = *start, e = *request->end;
                piece = REN_bounded_polyline(&s, &e, REN_mode_polyline);
            }
            const ren_polyline* polyline = curve->polyline;
            const vector target = request->point;
            // The start of the piece is the answer until some chord comes nearer than the size of
            // the modelling space.
            double best = RES_size() * RES_size();
            vector best_point = piece.start;
            vector best_q0 = piece.start, best_q1 = piece.start;
            double best_t0 = piece.start_t, best_t1 = piece.start_t;

            vector q0 = piece.start;
            double t0 = piece.start_t;
            // Projects the target onto the chord from the last visited point to q1, then makes q1
            // the new chord start, so calls must follow the polyline's order. With q0 = (0,0,0),
            // q1 = (4,0,0) and target (1,2,0), along is 4, uu is 16 and the nearest point is
            // (1,0,0) at squared distance 4. On a tie the earlier chord stays.
            auto walk_to = [&](vector q1, double t1) {
                const vector u = q1 - q0;
                const double uu = dot(u, u);
                const double along = dot(target - q0, u);
                vector nearest;
                // A chord shorter than the linear resolution counts as its start point, which also
                // keeps `along / uu` from dividing by almost nothing.
                if (uu < RES_linear_squared() || along < 0.0) {
                    nearest = q0;
                } else if (along > uu) {
                    nearest = q1;
                } else {
                    nearest = q0 + (along / uu) * u;
                }
                const vector d = target - nearest;
                const double dd = dot(d, d);
                if (dd < best) {
                    best = dd;
                    best_point = nearest;
                    best_q0 = q0;
                    best_q1 = q1;
                    best_t0 = t0;
                    best_t1 = t1;
                }
                q0 = q1;
                t0 = t1;
            };
            // Null indices mean there are no stored points to visit between the ends; the single
            // chord from start to end is then walked below. Stored points are untransformed and
            // the target is not, hence the transform on each.
            if (piece.start_index != NULL_INT && piece.end_index != NULL_INT) {
                for (int i = piece.start_index; i <= piece.end_index && i <= polyline->c; ++i) {
                    walk_to(REN_transform_point(polyline->pv[i], curve->transform), polyline->pr[i]);
                }
            }
            walk_to(piece.end, piece.end_t);

            double t_best = best_t0;
            // The parameter is shared out by length along the chord: 1 along a chord of length 4
            // running from t = 2 to t = 6 gives 3. A best point at the chord's start skips this,
            // so a chord of zero length is never divided by.
            if (!same_point(best_point, best_q0)) {
                const vector chord = best_q1 - best_q0;
                const vector part = best_point - best_q0;
                t_best = best_t0 + std::sqrt(dot(part, part) / dot(chord, chord)) * (best_t1 - best_t0);
            }
            *result = ren_cvec{curve, true, best_point, t_best};
            return;
        }
    }

    const vector point = untransformed(request->point, curve->transform);
    // The curve's start serves as the first estimate when no parameter was given or evaluation at
    // it fails.
    cvec estimate = curve->start;
    if (request->t != NULL_DOUBLE) {
        cvec at{};
        if (QCU_cvec_at_parm(&at, nullptr, 0, request->t, exact_curve) != 4) estimate = at;
    }
    REL_cu_est_s record{};
    cvec found{};
    int code = 0;
    const bool converged =
        REL_est_parm_near_cvec(&record, &estimate, point - estimate.pvec) != nullptr &&
        REL_to_curve(&found, &code, REL_orthogonal, &record, 0);
    // The free relaxation may land on the curve beyond its ends, so its answer counts only if it
    // lies between the stored start and end.
    bool success = converged && QCU_cvec_outside_bcurve(&found, &curve->start, &curve->end) == 0;
    if (!success) {
        cvec bounded{};
        int bounded_code = 0;
        // Second try, held to the bounded curve. Its answer is checked against the ends again if
        // the free relaxation had converged, and taken as it comes if that one had not.
        if (REL_to_bounded_curve(&bounded, &bounded_code, &curve->start, &curve->end, point, REL_orthogonal,
                                 nullptr) &&
            (!converged || QCU_cvec_outside_bcurve(&bounded, &curve->start, &curve->end) == 0)) {
            found = bounded;
            success = true;
        }
    }
    if (!success) {
        ERR_report(module_name, file_label, "REN_relax_to_b_curve", ERR_mild_internal, 0, "Failed");
        return;
    }
    found.curve = exact_curve;
    REN_ren_cvec_of_cvec(result, &found, curve, true);
}

bool REN_is_line_or_conic(const node* curve)
{
    const int type = DS_node_type(curve);
    return type == LINE_nt || type == CIRCLE_nt || type == ELLIPSE_nt;
}

bool REN_exact_is_natural(const node* curve)
{
    if (REN_is_line_or_conic(curve)) return true;
    // Beyond lines and conics the answer depends on a run-time flag, so the same B-curve can be
    // naturally exact in one setting and naturally polyline in another.
    bool exact_bcurves = false;
    REN_bcurve_flags(&exact_bcurves, nullptr, -1);
    return exact_bcurves && DS_node_type(curve) == B_CURVE_nt;
}
