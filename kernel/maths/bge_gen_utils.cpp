// Knot vectors in multiplicity form: positions of the expanded knot vector,
// expansion, the set-up for extracting a piece between two knots, the
// periodic step, the rebuilding of a periodic knot vector outside its valid
// range, and the classification into knot-vector kinds.
//
// The valid range of degree p runs from the distinct knot holding expanded
// position p counted from the front to the one holding position p counted
// from the back. Only `BGE_extract_init` checks its arguments; the others
// trust them (positive multiplicities, positions inside the vector).
#include "kernel/maths/bge.h"

#include "kernel/base/err.h"
#include "kernel/maths/res.h"

#include <cmath>

int BGE_knot_index_past(const BGE_mult* m, int q)
{
    int i = 0;
    int sum = m[0];
    while (sum <= q) sum += m[++i];
    return i;
}

int BGE_mult_sum(const BGE_mult* m, int i)
{
    int sum = 0;
    for (int j = 0; j <= i; ++j) sum += m[j];
    return sum;
}

int BGE_knot_index_from_start(int a, int n, const BGE_mult* m)
{
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        sum += m[i];
        if (sum >= a) return i;
    }
    return n - 1;
}

int BGE_knot_index_from_end(int a, int n, const BGE_mult* m)
{
    int sum = 0;
    for (int i = n - 1; i >= 0; --i) {
        sum += m[i];
        if (sum >= a) return i;
    }
    return 0;
}

int BGE_expand_knots(double* out, const BGE_mult* m, const double* u, int lo, int hi)
{
    int written = 0;
    for (int i = lo; i <= hi; ++i)
        for (int c = 0; c < m[i]; ++c) out[written++] = u[i];
    return written;
}

void BGE_extract_init(const BGE_mult* m, int p, int lo, int hi, int* first, int* last,
                      int* n_vertices, int* first_mult, int* last_mult)
{
    const int k = p + 1;
    // Checked before the walk back, which would otherwise run off the front.
    if (BGE_mult_sum(m, lo) < k)
        ERR_report("BGE", "BGE_GEN_UTILS", "BGE_extract_init", ERR_severe, 161,
                   "Abort as we are in danger of corrupting DS system");

    int need = k;
    int i = lo;
    while (need > 0) need -= m[i--];
    *first = i + 1;
    *first_mult = need + m[*first];

    need = k;
    i = hi;
    while (need > 0) need -= m[i++];
    *last = i - 1;
    *last_mult = need + m[*last];

    int inner = 0;
    for (int j = *first + 1; j <= *last - 1; ++j) inner += m[j];
    *n_vertices = *first_mult + *last_mult + inner - k;
}

void BGE_periodic_step(bool* in_last_period, int* step, const BGE_mult* m, int n, int n_vertices,
                       int span_index, int k)
{
    const int b = BGE_knot_index_from_start(k, n, m);
    const int e = BGE_knot_index_from_end(k, n, m);
    const int end_mult = m[b] > m[e] ? m[b] : m[e];
    *step = end_mult + BGE_mult_sum(m, n - 1) - 2 * k;
    *in_last_period = span_index + 1 >= n_vertices - *step;
}

void BGE_complete_periodic_knots(double* u, BGE_mult* m, int* n, int k)
{
    int b = BGE_knot_index_from_start(k, *n, m);
    int e = BGE_knot_index_from_end(k, *n, m);
    const int per = e - b;
    const double period = u[e] - u[b];

    if (m[b] < m[e])
        m[b] = m[e];
    else
        m[e] = m[b];

    // How many distinct knots before b the completed vector starts.
    int need = k;
    int i = e;
    int steps = 0;
    while (need > m[i]) {
        need -= m[i];
        --i;
        ++steps;
    }

    const int shift = b - steps;
    if (shift > 0) {
        for (int j = 0; j + shift < *n; ++j) {
            u[j] = u[j + shift];
            m[j] = m[j + shift];
        }
    } else if (shift < 0) {
        for (int j = *n - 1; j >= 0; --j) {
            u[j - shift] = u[j];
            m[j - shift] = m[j];
        }
    }
    *n -= shift;
    b -= shift;
    e -= shift;

    for (int j = 0; j < b; ++j) {
        const int c = (b - j) / per + 1;
        u[j] = u[j + c * per] - c * period;
        m[j] = m[j + c * per];
    }
    m[0] = static_cast<BGE_mult>(need);

    need = k;
    int next = b;
    int last = need;
    int j = 0;
    while (need > 0) {
        last = need;
        need -= m[next++];
        const int c = j / per + 1;
        u[e + j] = u[e + j - c * per] + c * period;
        m[e + j] = m[e + j - c * per];
        ++j;
    }
    m[e + j - 1] = static_cast<BGE_mult>(last);
    *n = e + j;
}

int BGE_classify_knots(int p, int n, const double* u, const BGE_mult* m)
{
    const bool clamped = (m[0] == p + 1 && m[n - 1] == p + 1) ||
                         (n > 1 && m[0] == 1 && m[1] == p && m[n - 1] == 1 && m[n - 2] == p);

    bool bezier = clamped;
    bool uniform = true;
    for (int i = 1; i <= n - 2; ++i) {
        if (m[i] != p) bezier = false;
        if (m[i] != 1) uniform = false;
    }
    if (uniform && n > 1) {
        const double first = u[1] - u[0];
        for (int i = 1; i <= n - 2; ++i)
            if (std::fabs((u[i + 1] - u[i]) - first) > RES_angular()) {
                uniform = false;
                break;
            }
    }

    if (bezier) return BGE_knots_bezier;
    if (clamped && uniform) return BGE_knots_clamped_uniform;
    if (clamped) return BGE_knots_clamped;
    if (uniform) return BGE_knots_uniform;
    return BGE_knots_general;
}
