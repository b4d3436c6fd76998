// Newton iteration of a point on a set of residues whose values and
// gradients a callback supplies, the steps kept to the span of given
// directions when there are any.
//
// Invariants: at most `CNS_iterate_step_limit` steps; a step is halved at
// most ten times while the residue grows; the out point is the last point
// accepted (null after an evaluation failure).
#include "kernel/construct/cns.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int halving_limit = 10;

double residue_norm(const CNS_iterate_record& r)
{
    double s = 0.0;
    for (int k = 0; k < r.n_equations; ++k) s += r.residue[k] * r.residue[k];
    return std::sqrt(s);
}

// Solves the n x n system (n at most 3) by elimination with partial
// pivoting; false when singular.
bool solve(double a[3][3], double b[3], int n)
{
    double scale = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) scale = std::max(scale, std::fabs(a[i][j]));
    if (scale == 0.0) return false;
    for (int c = 0; c < n; ++c) {
        int p = c;
        for (int i = c + 1; i < n; ++i)
            if (std::fabs(a[i][c]) > std::fabs(a[p][c])) p = i;
        if (std::fabs(a[p][c]) <= 1e-14 * scale) return false;
        for (int j = 0; j < n; ++j) std::swap(a[c][j], a[p][j]);
        std::swap(b[c], b[p]);
        for (int i = c + 1; i < n; ++i) {
            const double f = a[i][c] / a[c][c];
            for (int j = c; j < n; ++j) a[i][j] -= f * a[c][j];
            b[i] -= f * b[c];
        }
    }
    for (int i = n - 1; i >= 0; --i) {
        double s = b[i];
        for (int j = i + 1; j < n; ++j) s -= a[i][j] * b[j];
        b[i] = s / a[i][i];
    }
    return true;
}

// The Newton step of the record: least squares when there are more
// residues than directions, least length otherwise.
bool newton_step(vector* step, const CNS_iterate_record& r)
{
    static constexpr vector axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const int m = r.n_equations;
    const int k = r.n_directions > 0 ? r.n_directions : 3;
    if (m < 1 || m > 3 || k > 3) return false;
    const vector* d = r.n_directions > 0 ? r.direction : axes;
    double M[3][3] = {};
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < k; ++j) M[i][j] = dot(r.gradient[i], d[j]);
    double a[3] = {};
    if (m <= k) {
        double N[3][3] = {};
        double y[3] = {};
        for (int i = 0; i < m; ++i) {
            y[i] = -r.residue[i];
            for (int j = 0; j < m; ++j)
                for (int l = 0; l < k; ++l) N[i][j] += M[i][l] * M[j][l];
        }
        if (!solve(N, y, m)) return false;
        for (int j = 0; j < k; ++j)
            for (int i = 0; i < m; ++i) a[j] += M[i][j] * y[i];
    } else {
        double N[3][3] = {};
        for (int i = 0; i < k; ++i) {
            for (int l = 0; l < m; ++l) a[i] -= M[l][i] * r.residue[l];
            for (int j = 0; j < k; ++j)
                for (int l = 0; l < m; ++l) N[i][j] += M[l][i] * M[l][j];
        }
        if (!solve(N, a, k)) return false;
    }
    vector s{0, 0, 0};
    for (int j = 0; j < k; ++j) s = s + a[j] * d[j];
    *step = s;
    return true;
}

// The callback's answer as a result code; -1 to go on.
int code_of(int answer)
{
    switch (answer) {
    case 3: return -1;
    case 4: return 2;
    case 5: return 6;
    case 7: return 4;
    case 8: return 5;
    default: return 2;
    }
}
}  // namespace

int CNS__iterate_point(vector* out, CNS_iterate_record* record, vector start, CNS_iterate_fn callback, void* data)
{
    vector p = start;
    *out = p;
    int code = code_of(callback(record, p, data));
    if (code == 5) *out = null_vector;
    if (code >= 0) return code;
    const double linear = RES_linear();
    const double converged = 0.1 * linear;
    const double too_long = RES_ten_size();
    double residue = residue_norm(*record);
    for (int n = 0; n < CNS_iterate_step_limit; ++n) {
        if (residue <= converged) return 0;
        vector step{};
        if (!newton_step(&step, *record)) return 2;
        const double length = std::sqrt(dot(step, step));
        if (!(length < too_long)) return 2;
        if (length <= 1e-3 * linear) return 0;
        bool lowered = false;
        double lambda = 1.0;
        for (int h = 0; h <= halving_limit; ++h, lambda *= 0.5) {
            const vector q = p + lambda * step;
            CNS_iterate_record trial = *record;
            code = code_of(callback(&trial, q, data));
            if (code == 5) {
                *out = null_vector;
                return code;
            }
            if (code >= 0) {
                *out = q;
                return code;
            }
            const double r = residue_norm(trial);
            if (r < residue) {
                *record = trial;
                p = q;
                *out = p;
                residue = r;
                lowered = true;
                break;
            }
        }
        if (!lowered) return 3;
    }
    return residue <= converged ? 0 : 3;
}
