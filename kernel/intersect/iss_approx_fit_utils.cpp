// Segment-pair validity of the approximation: a pair is valid when the
// 3-space images of its two SP-curve segments stay within the working
// tolerance of each other at the sampled parameters.
//
// Invariants: a validation leaves the pair with status 0, 2 or 3 and its
// deviation, worst parameter and worst samples from the same sampling run;
// the stall counter follows every validation.
#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/intersect/iss_approx.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_APPROX_FIT_UTILS";

// The cosine of 5 degrees.
constexpr double cos_5_degrees = 0.996194698;

// Copies the point and tangent of both surfaces together with the parameter, so the worst fields
// always describe one single sample. Only failing samples come here: a pair that ends valid has a
// deviation but keeps a null worst_parm.
void store_samples(ISS_sgmnt_pair* pair, double t, const ISS_tangent_space ts[2])
{
    pair->worst_parm = t;
    for (int k = 0; k < 2; ++k) {
        pair->worst_point[k] = ts[k].point;
        pair->worst_tangent[k] = ts[k].tangent;
    }
}
}  // namespace

// Splits [0, 1] into c equal cells and samples cell i at its middle first, then at 0.3 and 0.7 of
// its width. With c = 2, i = 1, j = 2 the result is (1 + 0.7) / 2 = 0.85. For 0 <= i < c the ends
// 0 and 1 are never returned. c must not be zero; j is clamped to 0..2.
double ISS__validation_parm(int c, int i, int j)
{
    static constexpr double fractions[3] = {0.5, 0.3, 0.7};
    if (j < 0) j = 0;
    if (j > 2) j = 2;
    return (double(i) + fractions[j]) / double(c);
}

// Counts validations in a row that moved the deviation by no more than the linear resolution;
// anything else resets the count to null. `previous` is the deviation from before the validation,
// so the caller must save it before clearing the pair.
void ISS__note_stall(ISS_sgmnt_pair* pair, double previous)
{
    const bool settled = pair->status != ISS_pair_new && pair->status != ISS_pair_shaped;
    // Both null checks are needed: two missing deviations would otherwise compare as equal and
    // count as a stall.
    if (settled && pair->deviation != NULL_DOUBLE && previous != NULL_DOUBLE &&
        std::fabs(pair->deviation - previous) <= RES_linear())
        pair->stall = pair->stall == NULL_INT ? 1 : pair->stall + 1;
    else
        pair->stall = NULL_INT;
}

// A count of 2 takes three validations with practically the same deviation: the second sets 1, the
// third sets 2.
bool ISS__stalled(const ISS_sgmnt_pair* pair) { return pair->stall != NULL_INT && pair->stall >= 2; }

// Measures one sample. The result is the straight distance, or the smaller sideways distance when
// the images are merely shifted along a common direction. NULL_DOUBLE means that a point is
// missing, which the caller treats as a failure.
double ISS__sample_deviation(const ISS_tangent_space ts[2], double tol, const ISS_approx_control* c)
{
    const vector p1 = ts[0].point, p2 = ts[1].point;
    if (!ISS__vector_complete(p1) || !ISS__vector_complete(p2)) return NULL_DOUBLE;
    const vector gap = p2 - p1;
    const double d = std::sqrt(dot(gap, gap));
    if (c->match_closest || !ISS__vector_complete(ts[0].tangent) || !ISS__vector_complete(ts[1].tangent)) return d;
    const vector t1 = MAT_normalise_scaled(ts[0].tangent), t2 = MAT_normalise_scaled(ts[1].tangent);
    // A gap of 25 tolerances or more counts as a shift along the curve only if the tangents agree
    // within 5 degrees in the same sense and the gap runs along both, in either sense. With tol
    // 0.01 this test starts at 0.25.
    if (d >= 25.0 * tol) {
        const vector dir = MAT_normalise_scaled(gap);
        if (!(dot(t1, t2) > cos_5_degrees && std::fabs(dot(dir, t1)) > cos_5_degrees &&
              std::fabs(dot(dir, t2)) > cos_5_degrees))
            return d;
    }
    // Each point is projected on the tangent line through the other one, which removes the part of
    // the gap along the curve. For a gap of (0.03, 0.004) with both tangents along x, d is about
    // 0.0303 but the result is 0.004.
    const vector f1 = MAT_project_point_on_line(p1, p2, t2), f2 = MAT_project_point_on_line(p2, p1, t1);
    const vector a = p1 - f1, b = p2 - f2;
    const double sideways = std::fmax(std::sqrt(dot(a, a)), std::sqrt(dot(b, b)));
    return std::fmin(d, sideways);
}

int ISS__validate_sgmnt_pair(ISS_sgmnt_pair* pair, ISS_approx_problem* p, const ISS_surface_infos& info,
                             const ISS_approx_control* c)
{
    if (pair == nullptr) return ISS_pair_new;
    // Saved before the reset below, because the stall count compares the old deviation with the
    // new one.
    const double old_deviation = pair->deviation;
    const int old_stall = pair->stall;
    pair->deviation = NULL_DOUBLE;
    pair->worst_parm = NULL_DOUBLE;
    for (int k = 0; k < 2; ++k) pair->worst_point[k] = pair->worst_tangent[k] = null_vector;
    // Starts as valid and is only downgraded by the samples. Once invalid, a later good sample
    // does not restore it.
    pair->status = ISS_pair_valid;
    pair->stall = old_stall;

    ISS_approx_buffers buffers{};
    const bool simple = ISS__sgmnt_pair_simple(pair);
    // A pair that is not simple cannot be evaluated without its spline data. It stays shaped with
    // a null deviation, which also clears the stall count.
    if (!simple && !ISS__sgmnt_pair_spline_data(&buffers, pair)) {
        pair->status = ISS_pair_shaped;
        ISS__note_stall(pair, old_deviation);
        return pair->status;
    }
    const ISS_approx_buffers* use = simple ? nullptr : &buffers;
    const bool slack = ISS__deviation_slack(p);
    // The number of cells grows with the control vertices: 5 vertices give 3 spans, 4 cells and 12
    // samples, while 2 vertices still give 2 cells and 6 samples.
    const int spans = ISS__sgmnt_vrtx_count(pair->sgmnt[0]) - 2;
    const int count = (spans < 1 ? 1 : spans) + 1;
    double worst = 0.0;
    bool stop = false;
    for (int i = 0; i < count && !stop; ++i)
        for (int j = 0; j < 3 && !stop; ++j) {
            const double t = ISS__validation_parm(count, i, j);
            ISS_tangent_space ts[2];
            const int r = ISS__sgmnt_pair_tangent_spaces(ts, pair, t, info, c, use);
            // Code 1 makes the pair invalid; any other failure leaves it shaped, which the caller
            // reports as not validated. A deviation gathered so far is dropped, since the sampling
            // is incomplete.
            if (r != 0) {
                pair->status = r == 1 ? ISS_pair_invalid : ISS_pair_shaped;
                pair->deviation = NULL_DOUBLE;
                store_samples(pair, t, ts);
                stop = true;
                break;
            }
            const double m = ISS__sample_deviation(ts, p->tolerance, c);
            // Beyond the maximum tolerance, or with no measurable distance, further samples cannot
            // change the verdict, so sampling ends here.
            if (m == NULL_DOUBLE || !ISS__within(m, p->max_tolerance, slack)) {
                pair->status = ISS_pair_invalid;
                if (m == NULL_DOUBLE || m > worst) {
                    if (m != NULL_DOUBLE) worst = m;
                    pair->deviation = m;
                    store_samples(pair, t, ts);
                }
                stop = true;
            } else if (!ISS__within(m, p->tolerance, slack)) {
                // Between the two tolerances the pair is already invalid, but sampling goes on so
                // that the stored deviation and samples are the worst ones.
                pair->status = ISS_pair_invalid;
                if (m > worst) {
                    worst = m;
                    pair->deviation = m;
                    store_samples(pair, t, ts);
                }
            } else {
                // A good sample may set the deviation only while no sample has failed. With
                // tolerance 0.01 and samples 0.004, 0.012, 0.009, the deviation goes to 0.004,
                // then to 0.012, and stays there.
                if (m > worst) worst = m;
                if (pair->status != ISS_pair_invalid) pair->deviation = worst;
            }
        }
    ISS__note_stall(pair, old_deviation);
    return pair->status;
}

// Returns the stored status where there is one and validates only shaped pairs and isolated
// unshaped ones. Code that changes a pair's geometry must therefore set the status back to shaped,
// or the old verdict is returned.
int ISS__sgmnt_pair_validity(ISS_sgmnt_pair* pair, ISS_approx_problem* p, const ISS_surface_infos& info,
                             const ISS_approx_control* c)
{
    int status = pair != nullptr ? pair->status : ISS_pair_new;
    if (status < ISS_pair_new || status > ISS_pair_valid) {
        ERR_report(module_name, file_label, "ISS__sgmnt_pair_validity", ERR_warning, 0,
                   "Picked up rubbish when checking received validity");
        return ISS_pair_new;
    }
    if (status == ISS_pair_shaped) {
        status = ISS__validate_sgmnt_pair(pair, p, info, c);
        if (status == ISS_pair_shaped)
            ERR_report(module_name, file_label, "ISS__sgmnt_pair_validity", ERR_warning, 0,
                       "Failed to validate pair at $p", static_cast<const void*>(pair));
        return status;
    }
    // An unshaped pair with a neighbour is returned as it is; only one standing alone in its chain
    // is sampled.
    if (status == ISS_pair_unshaped) {
        if (pair->next != nullptr || pair->previous != nullptr) return ISS_pair_unshaped;
        return ISS__validate_sgmnt_pair(pair, p, info, c);
    }
    return status;
}
