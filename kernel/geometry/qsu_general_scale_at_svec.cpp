// The scale of a surface at a point from its curvature alone: the radius of
// its second principal curvature, or ten times the modelling size where the
// surface does not bend; and the weighted sums of 3 x 3 matrices that the
// curvature work of the scales combines.
//
// Invariants: a scale below `RES_linear` is given as 0 with result 1, as at
// a singular point; a scale is never negative.
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"
#include "kernel/maths/res.h"

#include <cmath>

int QSU__general_scale_at_svec(double* scale, svec* at)
{
    vector d1{}, d2{};
    double k1 = NULL_DOUBLE, k2 = NULL_DOUBLE;
    switch (QSU_curvatures(&d1, &d2, &k1, &k2, at, true)) {
    case 0:
    case 1: {
        const double k = std::fabs(k2);
        *scale = k > RES_ten_size_inverse() ? 1.0 / k : RES_ten_size();
        if (*scale < RES_linear()) {
            *scale = 0.0;
            return 1;
        }
        return 0;
    }
    case 3: *scale = 0.0; return 1;
    default:
        ERR_report("QSU", "QSU_GENERAL_SCALE_AT_SVEC", "QSU__general_scale_at_svec", ERR_mild_internal, 0,
                   " Curvature not found, fail. ");
        return 2;
    }
}

void QSU__matrix_combination(double* out, double h, double l, const double* Q, double m, const double* R, double o,
                             const double* S, double t, const double* T, double v, const double* U)
{
    // The optional matrices end at the first missing one.
    const double* terms[4] = {R, S, T, U};
    const double weights[4] = {m, o, t, v};
    int count = 0;
    while (count < 4 && terms[count] != nullptr) ++count;
    // Summed apart from `out`, which may alias any input.
    double sum[9];
    for (int k = 0; k < 9; ++k) {
        double value = l * Q[k];
        for (int i = 0; i < count; ++i) value += weights[i] * terms[i][k];
        sum[k] = h * value;
    }
    for (int k = 0; k < 9; ++k) out[k] = sum[k];
}
