// Curve fitting by cubic Bezier sections: several functions of one
// parameter approximated at once by C1 cubic sections that share their
// breaks, each section fitted from nine samples and halved while its
// errors exceed the tolerances.
//
// Invariants:
// - every section of the list has one block per component; its samples 0
//   and 8 are those of its neighbours' samples 8 and 0 (a closed list runs
//   round, its last sample 8 being the first sample 0);
// - after each refinement pass every joint is tangent continuous: the arms
//   either side of a joint are collinear (or, with derivative lengths, taken
//   from the sampled derivatives);
// - statuses, sections, blocks and sample contexts lie in the current
//   temporary frame; the working point arrays are freed on every way out.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <numbers>
#include <vector>

// Four control points, nine samples and nine derivatives make the 22 vectors: 22 * 24 + 2 * 8 =
// 544 bytes. A member added to the block trips this check.
static_assert(sizeof(CNS_crvfit_block) == 544, "a component block holds 22 vectors and two doubles");

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_CRVFIT";

constexpr int n_samples = 9;
// Marks a sample context that no evaluation has filled yet; a real index runs from 0 to 8.
constexpr int null_index = -32764;

vector null_vec() { return null_vector; }

double length(vector v) { return std::sqrt(dot(v, v)); }

// Coordinates below `RES_small` (1e-18) in size taken as 0.
vector snap_tiny(vector v)
{
    const auto snap = [](double x) { return std::fabs(x) < RES_small ? 0.0 : x; };
    return {snap(v.x), snap(v.y), snap(v.z)};
}

// The state shared by the sampling, fitting and error steps of one fit. method chooses the fit: 0
// uses positions alone, 1 takes tangents at the section ends, 2 takes them at all nine samples and
// measures angles, 3 is as 1 but keeps derivative lengths at the open ends too. status[i] is 0
// while component i is live, 2 when its own evaluator failed, 3 when it fell with the component
// before it, and 4 when a section became too short to halve.
struct fit_context {
    int count = 0;
    int method = 1;
    bool closed = false;
    bool derivative_lengths = false;
    CNS_crvfit_component* components = nullptr;
    CNS_crvfit_tolerances tolerances{};
    CNS_crvfit_error_callback callback = nullptr;
    void* callback_data = nullptr;
    double w1[n_samples]{};
    double w2[n_samples]{};
    // Scratch for one parameter value: evaluate_components overwrites both arrays, so a caller
    // that needs the values later must store or copy them first.
    std::vector<vector> points;
    std::vector<vector> derivatives;
    int* status = nullptr;
    double* failure_parm = nullptr;
    bool tolerate_failures = false;
};

// Cubic Bernstein values and their derivatives at u.
void bernstein(double* b, double* db, double u)
{
    // db is by u, not by the fit's parameter t; a caller who wants the derivative by t must divide
    // by the section's span. db may be null when values alone are needed.
    const double v = 1.0 - u;
    b[0] = v * v * v;
    b[1] = 3 * u * v * v;
    b[2] = 3 * u * u * v;
    b[3] = u * u * u;
    if (db != nullptr) {
        db[0] = -3 * v * v;
        db[1] = 3 * v * v - 6 * u * v;
        db[2] = 6 * u * v - 3 * u * u;
        db[3] = 3 * u * u;
    }
}

// The least-squares weights of P1 and P2 from nine samples at u = k/8: the
// rows of (A^T A)^-1 A^T, A the 9 x 2 matrix of columns B1 and B2.
void least_squares_weights(fit_context& c)
{
    // Only the interior samples carry weight, as B1 and B2 vanish at u = 0 and u = 1. B1 at u =
    // k/8 equals B2 at 1 - u, so a11 equals a22 and w2[k] mirrors w1[8 - k].
    double b1[n_samples], b2[n_samples];
    for (int k = 0; k < n_samples; ++k) {
        double b[4];
        bernstein(b, nullptr, k / 8.0);
        b1[k] = b[1];
        b2[k] = b[2];
    }
    double a11 = 0, a12 = 0, a22 = 0;
    for (int k = 0; k < n_samples; ++k) {
        a11 += b1[k] * b1[k];
        a12 += b1[k] * b2[k];
        a22 += b2[k] * b2[k];
    }
    // With a11 = a22 = 0.6851 and a12 = 0.5146 the determinant is about 0.2046, well clear of
    // zero, so the division needs no guard.
    const double det = a11 * a22 - a12 * a12;
    for (int k = 0; k < n_samples; ++k) {
        c.w1[k] = (a22 * b1[k] - a12 * b2[k]) / det;
        c.w2[k] = (a11 * b2[k] - a12 * b1[k]) / det;
    }
}

// Errors and parameters start as NULL_DOUBLE, for not yet measured or set. The caller sets the
// parameters and links the section into the list.
CNS_crvfit_section* new_bezier_section(int count)
{
    auto* s = static_cast<CNS_crvfit_section*>(DS_alloc(static_cast<int>(sizeof(CNS_crvfit_section)), 2, nullptr));
    s->t_start = s->t_end = NULL_DOUBLE;
    s->max_distance_sq = s->max_angle = s->max_callback_error = NULL_DOUBLE;
    // Room for one block is asked for even when count is 0, so the request is not for zero bytes.
    s->blocks = static_cast<CNS_crvfit_block*>(
        DS_alloc(static_cast<int>(sizeof(CNS_crvfit_block)) * (count > 0 ? count : 1), 2, nullptr));
    for (int i = 0; i < count; ++i) {
        CNS_crvfit_block& b = s->blocks[i];
        for (vector& v : b.control) v = null_vec();
        for (vector& v : b.sample) v = null_vec();
        for (vector& v : b.derivative) v = null_vec();
        // Real errors are never negative, so -1 tells a component that was not measured from one
        // that fits exactly.
        b.max_distance = b.max_angle = -1.0;
    }
    return s;
}

// Carries position and derivative together. Sharing a joint this way spares a second evaluation
// and keeps the two sides equal bit for bit, which the fit needs because it interpolates samples 0
// and 8.
void copy_sample(CNS_crvfit_section* to, int k_to, const CNS_crvfit_section* from, int k_from, int count)
{
    for (int i = 0; i < count; ++i) {
        to->blocks[i].sample[k_to] = from->blocks[i].sample[k_from];
        to->blocks[i].derivative[k_to] = from->blocks[i].derivative[k_from];
    }
}

// Whether the evaluation fails by the components' statuses: with no
// component, or when every component failed. With failures not tolerated
// it also fails when a failed component comes before the first one still
// evaluating; a later component failing alone leaves the evaluation good
// (its err_method is already 0, its status reported).
int check_failures(const fit_context& c)
{
    bool failed_before = false;
    for (int i = 0; i < c.count; ++i) {
        // The first live component decides. Statuses {0, 2} give 0; {2, 3, 0} give 1, or 0 when
        // failures are tolerated; {2, 3} run through to the 1 below.
        if (c.status[i] == 0) return failed_before && !c.tolerate_failures ? 1 : 0;
        failed_before = true;
    }
    return 1;
}

// Evaluates every live component at t into the context's arrays.
int evaluate_components(fit_context& c, double t, bool need_derivative, unsigned char* mark,
                        CNS_crvfit_section* section, double u, int k)
{
    // Cleared first, so that a component which is skipped below leaves null vectors rather than
    // values from the previous parameter.
    for (int i = 0; i < c.count; ++i) c.points[i] = c.derivatives[i] = null_vec();
    for (int i = 0; i < c.count; ++i) {
        CNS_crvfit_component& comp = c.components[i];
        // The context tells a kind-2 evaluator which section and sample it serves and where to
        // raise its flag. The flag is a local of the caller, so the pointer holds good only during
        // the evaluation and is set afresh for each one. The data of a kind-2 component must
        // therefore be such a context.
        if (comp.kind == 2 && comp.data != nullptr) {
            auto* context = static_cast<CNS_crvfit_sample_context*>(comp.data);
            context->mark_flag = mark;
            context->section = section;
            context->u = u;
            context->index = k;
        }
        // A non-zero status is not reset during the fit, so a component that has failed is not
        // evaluated again. A kind-1 component has no evaluator; its slots stay null unless the
        // evaluator before it writes them.
        if (c.status[i] != 0 || comp.kind == 1 || comp.evaluator == nullptr) continue;
        int failed = 0;
        comp.evaluator(&failed, &c.points[i], &c.derivatives[i], t, need_derivative ? 1 : 0, comp.data);
        if (failed == 0) continue;
        c.status[i] = 2;
        c.failure_parm[i] = t;
        // Taken out of the error measurement as well, or its null samples would drive refinement.
        // The array belongs to the caller, so the change outlasts the fit.
        comp.err_method = 0;
        // The run of kind-1 components straight after the failed one goes with it: kinds 0, 1, 1,
        // 0 with a failure at the first give statuses 2, 3, 3, 0.
        for (int j = i + 1; j < c.count && c.components[j].kind == 1; ++j) {
            c.status[j] = 3;
            c.failure_parm[j] = t;
            c.components[j].err_method = 0;
        }
    }
    return check_failures(c);
}

// Without a derivative the slot is set to null, so a value from an earlier use of the sample
// cannot be taken for a current one.
void store_sample(const fit_context& c, CNS_crvfit_section* s, int k, bool with_derivative)
{
    for (int i = 0; i < c.count; ++i) {
        s->blocks[i].sample[k] = c.points[i];
        s->blocks[i].derivative[k] = with_derivative ? c.derivatives[i] : null_vec();
    }
}

// The tangent fits read the derivatives at samples 0 and 8 alone; method 2 also compares
// directions at every sample in calc_error, so it needs all nine.
bool wants_derivative(const fit_context& c, int k)
{
    if (c.method == 0) return false;
    if (c.method == 2) return true;
    return k == 0 || k == 8;
}

// Samples the section at the samples of `mask` (bit k for sample k). A
// kind-2 evaluator that raises the mark flag drops its failure; sample 8 is
// then evaluated with the section unmarked and, when the flag stays raised,
// samples 1 to 7 again without derivatives and the section is marked. When
// sample 8 lowered the flag, the samples not yet taken are taken as usual.
int sample_bezier_section(fit_context& c, CNS_crvfit_section* s, unsigned mask)
{
    unsigned char mark = 0;
    const double step = (s->t_end - s->t_start) / 8.0;
    double t = s->t_start;
    for (int k = 0; k < n_samples; ++k) {
        // The parameter advances before the mask is tested, so that skipped samples still count
        // and t stays in step with k. For a section from 0 to 4, sample 3 is at 1.5 whichever bits
        // are set.
        if (k > 0) t += step;
        if ((mask & (1u << k)) == 0) continue;
        const bool need = wants_derivative(c, k);
        int result = evaluate_components(c, t, need, &mark, s, k / 8.0, k);
        // Tested before result, because a raised flag overrides the failure code of the same call.
        if (mark != 0) {
            store_sample(c, s, k, need);
            // Raised at an earlier sample, sample 8 is taken next (the
            // section unmarked meanwhile); raised at sample 8, that sample
            // stands.
            if (k < 8) {
                // The evaluator can reach the section through its context, so the mark is lifted
                // for this one call and put back before any return.
                const unsigned char was_marked = s->marked;
                s->marked = 0;
                const int end_result = evaluate_components(c, s->t_end, wants_derivative(c, 8), &mark, s, 1.0, 8);
                s->marked = was_marked;
                // A failure at the end sample is not dropped, even if the flag is still up.
                if (end_result != 0) return end_result;
                store_sample(c, s, 8, wants_derivative(c, 8));
            }
            if (mark != 0) {
                double tt = s->t_start;
                // These seven are taken whatever the mask asked for, replacing values already
                // stored, so that the interior of a marked section comes from one kind of
                // evaluation.
                for (int j = 1; j < 8; ++j) {
                    tt += step;
                    const int r = evaluate_components(c, tt, false, &mark, s, j / 8.0, j);
                    // A failure counts here only if the flag has been lowered; while it is up the
                    // sample is stored as it stands.
                    if (r != 0 && mark == 0) return r;
                    store_sample(c, s, j, false);
                }
                s->marked = 1;
                return 0;
            }
            // Sample 8 has just been stored, so its bit is cleared to keep the loop from
            // evaluating it again.
            mask &= ~(1u << 8);
            continue;
        }
        if (result != 0) return result;
        store_sample(c, s, k, need);
    }
    return 0;
}

// Fits the four control points of each live component from the samples.
void fit_bezier_section(const fit_context& c, CNS_crvfit_section* s)
{
    double b[4][n_samples];
    for (int k = 0; k < n_samples; ++k) {
        double v[4];
        bernstein(v, nullptr, k / 8.0);
        for (int j = 0; j < 4; ++j) b[j][k] = v[j];
    }
    // Sampled derivatives are by t, while the control polygon works in u from 0 to 1; multiplying
    // by the span converts one to the other.
    const double span = s->t_end - s->t_start;
    for (int i = 0; i < c.count; ++i) {
        if (c.status[i] != 0) continue;
        CNS_crvfit_block& blk = s->blocks[i];
        const vector* S = blk.sample;
        vector& P0 = blk.control[0];
        vector& P1 = blk.control[1];
        vector& P2 = blk.control[2];
        vector& P3 = blk.control[3];
        // The end samples are interpolated exactly, so neighbours that share a sample meet there
        // and only P1 and P2 are left to find.
        P0 = S[0];
        P3 = S[8];
        if (c.components[i].fit == 0) {
            // Conic weights (rho/(1 - rho), rho, 0) from the samples' rho.
            const double a = (2 * S[3].y + S[2].y) / 3, bb = (2 * S[5].y + S[6].y) / 3;
            P1 = {a / (1 - a), a, 0};
            P2 = {bb / (1 - bb), bb, 0};
            continue;
        }
        if (c.method == 0) {
            vector p1{0, 0, 0}, p2{0, 0, 0};
            for (int k = 0; k < n_samples; ++k) {
                // What the fixed ends leave unexplained at sample k; the weights from
                // least_squares_weights turn these nine remainders into P1 and P2.
                const vector r = S[k] - b[0][k] * P0 - b[3][k] * P3;
                p1 = p1 + c.w1[k] * r;
                p2 = p2 + c.w2[k] * r;
            }
            P1 = p1;
            P2 = p2;
            continue;
        }
        const vector T0 = MAT_normalise_scaled(blk.derivative[0]);
        const vector T8 = MAT_normalise_scaled(blk.derivative[8]);
        // An end is free when no section adjoins it in an open list, so its arm length can be
        // fitted without upsetting a joint. Method 3 treats no end as free. Both flags matter only
        // with derivative lengths, and both read the links as they stand at this call.
        const bool free_start = c.method != 3 && s->prev == nullptr && !c.closed;
        const bool free_end = c.method != 3 && s->next == nullptr && !c.closed;
        double sk[n_samples], rk[n_samples];
        for (int k = 0; k < n_samples; ++k) {
            // With the tangent directions fixed, only the two arm lengths are unknown, so the
            // samples matter just by their components along T0 and T8.
            sk[k] = dot(T0, S[k]);
            rk[k] = dot(T8, S[k]);
        }
        const double cc = dot(T0, T8);
        double a = 0, bl = 0;
        bool keep_ends = false;
        if (c.derivative_lengths && !free_start && !free_end) {
            // a and bl are derivative lengths by u, and an arm is a third of one: a span of 0.5
            // and a derivative of length 6 give a = 3, which puts P1 one unit from P0.
            a = span * length(blk.derivative[0]);
            bl = span * length(blk.derivative[8]);
        } else if (c.derivative_lengths && free_start && !free_end) {
            bl = span * length(blk.derivative[8]);
            // The far length is fixed, so this is a fit in the single unknown a. The sample
            // weights cancel, 512 * 336 = 107112 + 64920, so moving the whole section does not
            // change a. The next branch is its mirror image.
            a = (512 * (49 * sk[1] + 72 * sk[2] + 75 * sk[3] + 64 * sk[4] + 45 * sk[5] + 24 * sk[6] + 7 * sk[7]) +
                 14988 * bl * cc - 107112 * sk[0] - 64920 * sk[8]) /
                19956;
        } else if (c.derivative_lengths && free_end && !free_start) {
            a = span * length(blk.derivative[0]);
            bl = (107112 * rk[8] + 64920 * rk[0] + 14988 * a * cc -
                  512 * (7 * rk[1] + 24 * rk[2] + 45 * rk[3] + 64 * rk[4] + 75 * rk[5] + 72 * rk[6] + 49 * rk[7])) /
                 19956;
        } else {
            // Both lengths are unknown and come from two linear equations. Check a change of
            // constants on a straight line of length L run at even speed: R = Q = 621 L and J =
            // 3616704, so a = bl = 5824 * 621 L / 3616704 = L, and the arms are L/3 as they should
            // be.
            const double R = 3136 * sk[1] + 4608 * sk[2] + 4800 * sk[3] + 4096 * sk[4] + 2880 * sk[5] +
                             1536 * sk[6] + 448 * sk[7] - 13389 * sk[0] - 8115 * sk[8];
            const double Q = 13389 * rk[8] + 8115 * rk[0] -
                             (448 * rk[1] + 1536 * rk[2] + 2880 * rk[3] + 4096 * rk[4] + 4800 * rk[5] +
                              4608 * rk[6] + 3136 * rk[7]);
            const double t0sq = dot(T0, T0), t8sq = dot(T8, T8);
            const double J = 8296707 * t0sq * t8sq - 4680003 * cc * cc;
            // For unit directions J lies between 3616704 (parallel) and 8296707 (perpendicular),
            // so this catches a tangent with no usable direction. The arms then shrink to nothing
            // and the section follows its chord.
            if (std::fabs(J) <= RES_linear()) {
                keep_ends = true;
            } else {
                a = (2498 * cc * Q + 3326 * t8sq * R) / J;
                bl = (3326 * t0sq * Q + 2498 * cc * R) / J;
            }
        }
        if (keep_ends) {
            P1 = P0;
            P2 = P3;
        } else {
            P1 = P0 + (a / 3) * T0;
            P2 = P3 - (bl / 3) * T8;
        }
    }
}

// The section's point and derivative (by u) of component i at u; the
// rational form when the component is weighted.
void eval_bezier_section(vector* point, vector* derivative, const fit_context& c, const CNS_crvfit_section* s,
                         int i, double u)
{
    double b[4], db[4];
    bernstein(b, db, u);
    const vector* P = s->blocks[i].control;
    // The weights are the x coordinates of the next component's control points, so a weighted
    // component must be followed by its weight component. One that stands last is evaluated as a
    // plain cubic.
    if (c.components[i].weighted && i + 1 < c.count) {
        const vector* W = s->blocks[i + 1].control;
        // N and w are the numerator and denominator, and the derivative follows from the quotient
        // rule, (w N' - w' N) / w^2. The weight must not reach zero inside the section.
        vector N{0, 0, 0}, dN{0, 0, 0};
        double w = 0, dw = 0;
        for (int j = 0; j < 4; ++j) {
            N = N + (b[j] * W[j].x) * P[j];
            dN = dN + (db[j] * W[j].x) * P[j];
            w += b[j] * W[j].x;
            dw += db[j] * W[j].x;
        }
        *point = (1.0 / w) * N;
        *derivative = (1.0 / (w * w)) * (w * dN - dw * N);
        return;
    }
    vector p{0, 0, 0}, d{0, 0, 0};
    for (int j = 0; j < 4; ++j) {
        p = p + b[j] * P[j];
        d = d + db[j] * P[j];
    }
    *point = p;
    *derivative = d;
}

// The point of the section nearest the sample, from u.
void closest_on_bezier_section(vector* point, vector* derivative, const fit_context& c,
                               const CNS_crvfit_section* s, int i, double u, vector sample)
{
    eval_bezier_section(point, derivative, c, s, i, u);
    const vector start = *point, start_d = *derivative;
    vector C = start, D = start_d;
    for (int it = 0; it < 25; ++it) {
        const vector e = C - sample;
        const double g = dot(D, e);
        // Stops once the error is nearly square to the tangent, its cosine at most 0.08 in size,
        // or about 85 degrees. A zero error passes too, since both sides are then 0.
        if (std::fabs(g) <= 0.08 * length(e) * length(D)) break;
        const double dd = dot(D, D);
        // A vanishing tangent gives no step, and dividing by it would throw u far off.
        if (dd <= RES_linear()) break;
        // A Newton step without the second-derivative term, kept within the section by the clamps
        // below.
        u -= g / dd;
        if (u < 0) u = 0;
        if (u > 1) u = 1;
        eval_bezier_section(&C, &D, c, s, i, u);
    }
    // The steps may move away from the sample, so the result is taken only if it is no farther
    // than the start; otherwise the outputs keep the values at the original u.
    if (dot(C - sample, C - sample) <= dot(start - sample, start - sample)) {
        *point = C;
        *derivative = D;
    }
}

// The angle between two lines; 0 when either vector is short.
double line_angle(vector a, vector b)
{
    a = snap_tiny(a);
    b = snap_tiny(b);
    const double la = length(a), lb = length(b);
    if (la <= RES_linear() || lb <= RES_linear()) return 0.0;
    double cosine = dot(a, b) / (la * lb);
    // Rounding can push the quotient just past 1, for which acos gives a NaN.
    cosine = std::fmax(-1.0, std::fmin(1.0, cosine));
    double angle = std::acos(cosine);
    // Folded to at most a right angle, since lines have no sense: 135 degrees becomes 45, and a
    // tangent pointing backwards counts as 0.
    if (angle > std::numbers::pi / 2) angle = std::numbers::pi - angle;
    return angle;
}

// Composite error of components 0, 1, 3 and 4 at sample k: the conic
// shoulder of the samples against that of the control points.
void composite_error(const fit_context& c, CNS_crvfit_section* s, int k)
{
    // Blocks 0, 1, 3 and 4 are read by fixed position, so fewer than five components leave the
    // errors as they were.
    if (c.count < 5) return;
    const CNS_crvfit_block* B = s->blocks;
    const auto shoulder = [](vector p0, vector p1, vector p3, double h) {
        // Blends the middle of p0 and p1 with p3 in the ratio 1 to h: h = 0 gives the middle of
        // the chord, h = 1 the point halfway from there to p3.
        return (1.0 / (1 + h)) * (0.5 * (p0 + p1) + h * p3);
    };
    const double hk = B[4].sample[k].x;
    const vector X = shoulder(B[0].sample[k], B[1].sample[k], B[3].sample[k], hk);
    double b[4];
    bernstein(b, nullptr, k / 8.0);
    vector N{0, 0, 0};
    double w = 0;
    for (int j = 0; j < 4; ++j) {
        const double h = B[4].control[j].x;
        // The same blend is formed on the control points before division, giving a rational cubic
        // with weights 1 + h; dividing control point by control point would give a different
        // curve.
        N = N + b[j] * (0.5 * (B[0].control[j] + B[1].control[j]) + h * B[3].control[j]);
        w += b[j] * (1 + h);
    }
    const vector C = (1.0 / w) * N;
    const double d2 = dot(C - X, C - X);
    if (d2 > s->max_distance_sq) s->max_distance_sq = d2;
    const double d = std::sqrt(d2);
    // Credited to component 4, whichever component asked for the composite measure.
    if (d > s->blocks[4].max_distance) s->blocks[4].max_distance = d;
}

int calc_error(const fit_context& c, CNS_crvfit_section* s)
{
    // The section's figures restart at each call, as do those of the measured blocks; a block
    // whose err_method is 0 keeps what it had. The errors describe the control points as they are
    // now, so they go stale when an arm moves.
    s->max_distance_sq = 0;
    s->max_angle = 0;
    s->max_callback_error = -1;
    for (int i = 0; i < c.count; ++i)
        if (c.components[i].err_method != 0) s->blocks[i].max_distance = s->blocks[i].max_angle = -1;
    std::vector<vector> pts(c.count), ders(c.count);
    int ok = 1;
    for (int k = 0; k < n_samples; ++k) {
        const double u = k / 8.0;
        std::vector<bool> computed(c.count, false);
        for (int i = 0; i < c.count; ++i) {
            const int m = c.components[i].err_method;
            if (m == 0) continue;
            CNS_crvfit_block& blk = s->blocks[i];
            if (m == 3) {
                composite_error(c, s, k);
                continue;
            }
            if (m == 1) eval_bezier_section(&pts[i], &ders[i], c, s, i, u);
            else if (m == 2) closest_on_bezier_section(&pts[i], &ders[i], c, s, i, u, blk.sample[k]);
            else
                ERR_report(module_name, file_label, "calc_error", ERR_severe, 0, "Unknown err_method");
            computed[i] = true;
            const vector e = pts[i] - blk.sample[k];
            const double d2 = dot(e, e);
            if (std::sqrt(d2) > blk.max_distance) blk.max_distance = std::sqrt(d2);
            if (d2 > s->max_distance_sq) s->max_distance_sq = d2;
            // Only method 2 has a sampled derivative at all nine samples. ders is by u and the
            // samples by t, which does not matter for an angle between directions.
            if (c.method == 2) {
                const double angle = line_angle(blk.derivative[k], ders[i]);
                if (angle > s->max_angle) s->max_angle = angle;
                if (angle > blk.max_angle) blk.max_angle = angle;
            }
        }
        // The callback sees every one of the nine samples; one that clears
        // ok fails the section's measurement, which still runs to its end.
        if (c.callback != nullptr) {
            // Components not measured above still need a point and derivative, because the
            // callback is handed all of them. The derivatives it gets are by u.
            for (int i = 0; i < c.count; ++i)
                if (!computed[i]) eval_bezier_section(&pts[i], &ders[i], c, s, i, u);
            double error = 0;
            int sample_ok = 1;
            c.callback(&sample_ok, &error, c.count, pts.data(), ders.data(), c.callback_data);
            if (error > s->max_callback_error) s->max_callback_error = error;
            if (sample_ok == 0) ok = 0;
        }
    }
    return ok;
}

// Makes the joint between s and its next section tangent continuous and
// measures the errors of s (and of the first section for a closing joint).
int join_and_error(const fit_context& c, CNS_crvfit_section* s, CNS_crvfit_section* first)
{
    CNS_crvfit_section* n = s->next;
    if (n != nullptr) {
        const bool closing = n == first;
        // At the closing joint the first section is moved on by one period: in a list from 0 to 10
        // whose first section is 0 to 2, it is treated as 10 to 12.
        const double shift = closing ? s->t_end - first->t_start : 0.0;
        const double ns = n->t_start + shift, ne = n->t_end + shift;
        for (int i = 0; i < c.count; ++i) {
            if (c.status[i] != 0) continue;
            vector* P = s->blocks[i].control;
            vector* Q = n->blocks[i].control;
            if (c.components[i].err_method == 3) {
                // Here the arms stay and the joint moves onto the line between them, placed by
                // parameter. For sections 0 to 3 and 3 to 9, f = 2 and d = 5, so the joint is 2/3
                // P[2] + 1/3 Q[1]. It may then leave the sample it was fitted to.
                const double f = (2 * s->t_end + s->t_start) / 3, d = (2 * ns + ne) / 3;
                const vector joint = (1.0 / (d - f)) * ((d - s->t_end) * P[2] + (s->t_end - f) * Q[1]);
                P[3] = Q[0] = joint;
            } else if (!c.derivative_lengths || c.method == 0) {
                // The joint stays and the arms turn onto one line, sharing their total length in
                // proportion to the spans, which makes the derivatives by t agree. Arms of 3 and 1
                // beside spans of 1 and 3 become 1 and 3.
                const double L = length(P[2] - P[3]) + length(Q[1] - Q[0]);
                const double delta = s->t_end - s->t_start, delta_n = ne - ns;
                const vector e = MAT_normalise_scaled(P[2] - Q[1]);
                P[2] = P[3] + (L * delta / (delta + delta_n)) * e;
                Q[1] = Q[0] - (L * delta_n / (delta + delta_n)) * e;
            }
        }
    }
    // Measured after the join, which moves the end of s. Its start was joined when the previous
    // section was handled, so sections must be visited in list order.
    int ok = calc_error(c, s);
    // The closing joint has just moved the start of the first section, which was measured at the
    // beginning of the round, so it is measured again.
    if (n != nullptr && n == first && n != s) ok = calc_error(c, first);
    return ok;
}

int update_errors(const fit_context& c, CNS_crvfit_section* first)
{
    int ok = 1;
    CNS_crvfit_section* s = first;
    do {
        ok = join_and_error(c, s, first);
        s = s->next;
    } while (s != nullptr && s != first);
    return ok;
}

// Whether the two end values of every live, distance-measured component
// meet (points within `RES_linear`, non-zero derivatives parallel).
int test_closure(fit_context& c, bool* closed, double t0, double t1)
{
    unsigned char mark = 0;
    *closed = false;
    // No section exists yet, so kind-2 evaluators are given a null section here.
    if (evaluate_components(c, t0, true, &mark, nullptr, 0.0, 0) != 0) return 1;
    // Copied because the next evaluation overwrites the context's arrays.
    const std::vector<vector> p0 = c.points, d0 = c.derivatives;
    if (evaluate_components(c, t1, true, &mark, nullptr, 1.0, 8) != 0) return 1;
    bool meets = true;
    for (int i = 0; i < c.count && meets; ++i) {
        if (c.status[i] != 0 || c.components[i].err_method == 3) continue;
        const vector gap = snap_tiny(c.points[i] - p0[i]);
        if (length(gap) > RES_linear()) meets = false;
        const vector a = snap_tiny(d0[i]), b = snap_tiny(c.derivatives[i]);
        // The dot product must be near 1, so tangents in opposite senses do not close the curve. A
        // null tangent on either side waives the test.
        if (!vector_is_null(a) && !vector_is_null(b) && length(a) > 0 && length(b) > 0 &&
            std::fabs(dot(MAT_normalise_scaled(a), MAT_normalise_scaled(b)) - 1.0) > RES_linear())
            meets = false;
    }
    *closed = meets;
    return 0;
}

// One section per span of the distinct knots between t0 and t1.
int impose_knot_sequence(fit_context& c, CNS_crvfit_section** first, int* n_sections, const double* knots,
                         int n_knots, double t0, double t1)
{
    const double tol = RES_linear();
    std::vector<double> distinct;
    for (int j = 0; j < n_knots; ++j) {
        const double k = knots[j];
        if (distinct.empty()) {
            // Knots must be in ascending order. Those before t0 are dropped and repeats collapse:
            // 0, 0, 0, 0, 5, 10, 10, 10, 10 leaves 0, 5, 10, hence two sections.
            if (k >= t0 - tol) distinct.push_back(k);
            continue;
        }
        // A knot within the tolerance of the last distinct one is skipped
        // before it can end the list, so that an interval no longer than
        // the tolerance has no span; when it is the knot that would end the
        // list, the last distinct one becomes t1, so that the fit still ends
        // there.
        if (std::fabs(k - distinct.back()) <= tol) {
            if (k >= t1 - tol && distinct.size() > 1) {
                distinct.back() = t1;
                break;
            }
            continue;
        }
        if (k >= t1 - tol) {
            distinct.push_back(t1);
            break;
        }
        distinct.push_back(k);
    }
    const int spans = static_cast<int>(distinct.size()) - 1;
    if (spans < 1)
        ERR_report(module_name, file_label, "impose_knot_sequence", ERR_severe, 0, "no bezier segments");
    CNS_crvfit_section* prev = nullptr;
    for (int j = 0; j < spans; ++j) {
        CNS_crvfit_section* s = new_bezier_section(c.count);
        s->t_start = distinct[j];
        s->t_end = distinct[j + 1];
        s->prev = prev;
        if (prev != nullptr) prev->next = s;
        else *first = s;
        // Nine bits, one per sample; samples shared with a neighbour are copied and their bits
        // cleared.
        unsigned mask = 0x1FF;
        if (prev != nullptr) {
            copy_sample(s, 0, prev, 8, c.count);
            mask &= ~1u;
        }
        const bool last = j == spans - 1;
        // With a single closed section the first sample 0 is not taken yet, so there is nothing to
        // copy and sample 8 is evaluated.
        if (last && c.closed && j > 0) {
            copy_sample(s, 8, *first, 0, c.count);
            mask &= ~(1u << 8);
        }
        // From here the list is a ring, and walks over it must stop on meeting the first section
        // again instead of a null.
        if (last && c.closed) {
            s->next = *first;
            (*first)->prev = s;
        }
        const int r = sample_bezier_section(c, s, mask);
        // The sections made so far stay linked from *first, where the caller can find and free
        // them.
        if (r != 0) return r;
        fit_bezier_section(c, s);
        prev = s;
    }
    *n_sections = spans;
    // The joints can be settled only once the whole list is linked. update_errors returns 1 for
    // good, while this function returns 0 for good.
    return update_errors(c, *first) != 0 ? 0 : 1;
}

int split_bezier_section(fit_context& c, CNS_crvfit_section* s)
{
    const double m = (s->t_start + s->t_end) / 2;
    CNS_crvfit_section* n = new_bezier_section(c.count);
    n->t_start = m;
    n->t_end = s->t_end;
    n->marked = s->marked;
    n->next = s->next;
    n->prev = s;
    // Also right for a closed list of one section, where s->next is s itself: its prev becomes n
    // here, and the next two links complete a ring of two.
    if (s->next != nullptr) s->next->prev = n;
    s->next = n;
    s->t_end = m;
    for (int i = 0; i < c.count; ++i) {
        CNS_crvfit_block& a = s->blocks[i];
        CNS_crvfit_block& b = n->blocks[i];
        // The nine old samples become the even samples of the two halves: old sample 6 is sample 4
        // of the new half, old sample 3 is sample 6 of s. The upper half must be copied out before
        // s is rewritten.
        for (int k = 0; k <= 4; ++k) {
            b.sample[2 * k] = a.sample[4 + k];
            b.derivative[2 * k] = a.derivative[4 + k];
        }
        // Spreading in place would overwrite sample 2 with sample 1 before it had been read, hence
        // the copy.
        vector samples[5], derivs[5];
        for (int k = 0; k <= 4; ++k) {
            samples[k] = a.sample[k];
            derivs[k] = a.derivative[k];
        }
        for (int k = 0; k <= 4; ++k) {
            a.sample[2 * k] = samples[k];
            a.derivative[2 * k] = derivs[k];
        }
        for (int k = 1; k < n_samples; k += 2) {
            a.sample[k] = a.derivative[k] = b.sample[k] = b.derivative[k] = null_vec();
        }
        a.control[1] = a.control[2] = b.control[1] = b.control[2] = null_vec();
    }
    // Sample 8 is evaluated again although its position is known: as old sample 4 it has no
    // derivative unless method is 2, and the tangent fits need one at the new joint.
    int r = sample_bezier_section(c, s, (1u << 1) | (1u << 3) | (1u << 5) | (1u << 7) | (1u << 8));
    if (r != 0) return r;
    r = sample_bezier_section(c, n, (1u << 1) | (1u << 3) | (1u << 5) | (1u << 7));
    if (r != 0) return r;
    // Gives the new half the joint's fresh derivative; it must come before n is fitted, which
    // reads it for the start tangent.
    copy_sample(n, 0, s, 8, c.count);
    fit_bezier_section(c, s);
    fit_bezier_section(c, n);
    return 0;
}

// 2 too short in parameter, 1 every measured component shorter than the
// distance tolerance, 0 otherwise.
int seg_length(const fit_context& c, const CNS_crvfit_section* s)
{
    // Tests half the span, the size the sections would have after a split.
    if (std::fabs((s->t_start + s->t_end) / 2 - s->t_start) <= RES_angular()) {
        ERR_report(module_name, file_label, "seg_length", ERR_mild_internal, 0, "segment parametrically too short");
        return 2;
    }
    if (c.tolerances.distance == NULL_DOUBLE) return 0;
    for (int i = 0; i < c.count; ++i) {
        if (c.components[i].err_method == 0) continue;
        const CNS_crvfit_block& b = s->blocks[i];
        // One component with a long enough chord is enough to make the section worth splitting.
        // The chord can be short on a large curve that returns to its start, which refine_pass
        // allows for.
        if (length(b.control[3] - b.control[0]) > c.tolerances.distance) return 0;
    }
    return 1;
}

// Every section over its tolerances is halved, whatever the count reaches:
// the section limit is read between passes only.
int refine_pass(fit_context& c, CNS_crvfit_section* first, int* n_sections, bool* split_any)
{
    *split_any = false;
    bool marked = false;
    // A null distance tolerance switches distance refinement off.
    const bool distance_counts = c.tolerances.distance != NULL_DOUBLE;
    const double tol_sq = distance_counts ? c.tolerances.distance * c.tolerances.distance : 0.0;
    CNS_crvfit_section* s = first;
    do {
        // Read before a split links a new half in after s, so the new halves wait for the next
        // pass, when their errors have been measured.
        CNS_crvfit_section* following = s->next;
        const int length_code = seg_length(c, s);
        if (length_code == 2) {
            const double mid = (s->t_start + s->t_end) / 2;
            for (int i = 0; i < c.count; ++i)
                if (c.status[i] == 0) {
                    // The whole fit stops here, and the live components report the middle of the
                    // section that could not be halved.
                    c.status[i] = 4;
                    c.failure_parm[i] = mid;
                }
            return 1;
        }
        const bool over = (distance_counts && s->max_distance_sq > tol_sq) ||
                          (c.method == 2 && s->max_angle > c.tolerances.angle) ||
                          (c.callback != nullptr && s->max_callback_error > c.tolerances.callback);
        // A lone section is split even if its chord is short, because a closed curve held in one
        // section has its two ends together whatever its size.
        if ((length_code == 0 || *n_sections < 2) && over) {
            const int r = split_bezier_section(c, s);
            if (r != 0) return r;
            ++*n_sections;
            *split_any = true;
        }
        s = following;
    } while (s != nullptr && s != first);
    // A second walk, so that halves made in this pass are seen too. The code 3 reports marked
    // sections and does not stop the refinement.
    s = first;
    do {
        if (s->marked != 0) marked = true;
        s = s->next;
    } while (s != nullptr && s != first);
    return marked ? 3 : 0;
}

}  // namespace

CNS_crvfit_sample_context* CNS_crvfit_new_sample_context(void* user_data)
{
    auto* c = static_cast<CNS_crvfit_sample_context*>(
        DS_alloc(static_cast<int>(sizeof(CNS_crvfit_sample_context)), 2, nullptr));
    c->user_data = user_data;
    c->mark_flag = nullptr;
    c->section = nullptr;
    c->u = NULL_DOUBLE;
    c->index = null_index;
    return c;
}

void CNS_crvfit_init_component(CNS_crvfit_component* component, int kind, CNS_crvfit_evaluator evaluator,
                               void* user_data, int err_method, int fit, bool weighted)
{
    component->kind = kind;
    component->evaluator = kind == 1 ? nullptr : evaluator;
    // The evaluator is handed this context, not user_data itself, and has to fetch its own data
    // through it. With null user data it gets null.
    component->data = user_data != nullptr ? CNS_crvfit_new_sample_context(user_data) : nullptr;
    component->err_method = err_method;
    component->fit = fit;
    component->weighted = weighted;
}

// Takes an open list or a ring. It has to be given the head, as sections before first in an open
// list are not reached.
void CNS_crvfit_free_sections(CNS_crvfit_section* first)
{
    CNS_crvfit_section* s = first;
    while (s != nullptr) {
        CNS_crvfit_section* next = s->next;
        if (s->blocks != nullptr) DS_free(s->blocks);
        DS_free(s);
        if (next == first) break;
        s = next;
    }
}

int CNS_crvfit(CNS_crvfit_section** first, unsigned char* closed, CNS_crvfit_result* results, int count,
               CNS_crvfit_component* components, double t0, double t1, int n_knots, const double* knots,
               const CNS_crvfit_tolerances* tolerances, CNS_crvfit_error_callback error_callback,
               void* callback_data, bool use_tangents, int closure, bool method_3, bool derivative_lengths,
               bool refine, int max_sections, bool tolerate_failures)
{
    *first = nullptr;
    *closed = 0;
    if (count < 0) count = 0;
    // Status 1 stands in the results if the interval is refused below, before any component is
    // evaluated.
    for (int i = 0; results != nullptr && i < count; ++i) results[i] = {1, 0.0, 0.0, t0};

    fit_context c;
    c.count = count;
    c.components = components;
    c.tolerances = tolerances != nullptr ? *tolerances : CNS_crvfit_tolerances{0, 0, -1};
    c.callback = error_callback;
    c.callback_data = callback_data;
    c.tolerate_failures = tolerate_failures;
    c.derivative_lengths = derivative_lengths;
    // A positive angle tolerance calls for tangents at all samples. Switching tangents off
    // overrides that, and method 3 is open only to a fit with no angle tolerance that uses
    // derivative lengths.
    c.method = c.tolerances.angle > 0 ? 2 : 1;
    if (!use_tangents) c.method = 0;
    if (c.method == 1 && method_3 && derivative_lengths) c.method = 3;
    if (c.method == 0) least_squares_weights(c);
    c.points.assign(count, null_vec());
    c.derivatives.assign(count, null_vec());
    c.status = static_cast<int*>(DS_alloc(static_cast<int>(sizeof(int)) * (count > 0 ? count : 1), 2, nullptr));
    c.failure_parm =
        static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * (count > 0 ? count : 1), 2, nullptr));
    DS_block_scope status_guard(c.status), failure_guard(c.failure_parm);

    // An empty or reversed interval is refused; the guards free the two arrays on this return as
    // on the others.
    if (std::fabs(t1 - t0) <= RES_angular() || t1 <= t0) return 1;

    int result = 0;
    if (closure == 2) c.closed = false;
    else if (closure == 1) c.closed = true;
    else result = test_closure(c, &c.closed, t0, t1);
    *closed = c.closed ? 1 : 0;

    int n_sections = 0;
    if (result == 0) {
        if (n_knots > 0 && knots != nullptr) {
            // Off while the imposed knots are fitted, so a tangent fit solves for both arm lengths
            // and the joints are evened out by span. It is restored before refinement, where split
            // sections follow the caller's choice.
            c.derivative_lengths = false;
            result = impose_knot_sequence(c, first, &n_sections, knots, n_knots, t0, t1);
            c.derivative_lengths = derivative_lengths;
        } else {
            const double mid = (t0 + t1) / 2;
            // A closed curve starts as two sections, since one alone would begin and end at the
            // same point and have no chord.
            const double closed_knots[9] = {t0, t0, t0, t0, mid, t1, t1, t1, t1};
            const double open_knots[8] = {t0, t0, t0, t0, t1, t1, t1, t1};
            result = c.closed ? impose_knot_sequence(c, first, &n_sections, closed_knots, 9, t0, t1)
                              : impose_knot_sequence(c, first, &n_sections, open_knots, 8, t0, t1);
        }
    }

    if (result == 0 && refine) {
        bool split_any = true;
        // Ends when a pass splits nothing or the limit is reached. Reaching the limit gives no
        // code of its own, so the caller must compare the errors in the results with the
        // tolerances.
        while (split_any && n_sections < max_sections) {
            const int pass = refine_pass(c, *first, &n_sections, &split_any);
            if (pass != 0 && pass != 3) {
                result = pass;
                break;
            }
            // Splitting leaves new control points with unmatched arms and no errors, so joints and
            // errors are redone before the next pass reads them.
            if (update_errors(c, *first) == 0) {
                result = 1;
                break;
            }
            result = pass;
        }
    }

    for (int i = 0; results != nullptr && i < count; ++i) {
        CNS_crvfit_result& r = results[i];
        r.status = c.status[i];
        r.failure_parm = c.failure_parm[i];
        double distance = -1, angle = -1;
        CNS_crvfit_section* s = *first;
        while (s != nullptr) {
            const CNS_crvfit_block& b = s->blocks[i];
            // The largest block error over the list, where a gain within the resolution is
            // ignored. It stays -1 when there is no section or the component was not measured.
            if (b.max_distance > distance + RES_linear()) distance = b.max_distance;
            if (c.method == 2 && b.max_angle > angle + RES_angular()) angle = b.max_angle;
            s = s->next;
            if (s == *first) break;
        }
        r.max_distance = distance;
        r.max_angle = c.method == 2 ? angle : r.max_angle;
    }
    return result;
}
