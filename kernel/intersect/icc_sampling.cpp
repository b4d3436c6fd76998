// The order in which samples of a range are taken (from the middle
// outwards), the number of parameters of each kind of sampled problem, and
// the test that the control values of a B-spline vanish within a tolerance.
// Pure functions: no memory, no state.
#include "kernel/intersect/icc.h"

#include <cmath>

int ICC_centre_out_index(int n, int k)
{
    const int middle = n / 2;
    return k % 2 == 0 ? middle + k / 2 : middle - (k + 1) / 2;
}

int ICC_n_parms_of_kind(int kind)
{
    switch (kind) {
    case 1: return 1;
    case 2: return 3;
    case 3: return 2;
    default: return 0;
    }
}

bool ICC_control_values_near_zero(bool rational, int d, int n, const double* values, double tolerance)
{
    const int stride = d + (rational ? 1 : 0);
    for (int i = 0; i < n; ++i) {
        const double* point = values + i * stride;
        const double weight = rational ? point[d] : 1.0;
        if (d == 1) {
            if (!(std::fabs(point[0] / weight) <= tolerance)) return false;
        } else {
            double sum = 0.0;
            for (int c = 0; c < d; ++c) sum += point[c] * point[c];
            if (!(sum / (weight * weight) <= tolerance * tolerance)) return false;
        }
    }
    return true;
}
