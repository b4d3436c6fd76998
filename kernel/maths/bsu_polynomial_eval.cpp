// The polynomial patch cache of a B-surface: for a few of its spans, the
// power-form coefficients of the homogeneous surface (and weight) and of
// their derivatives, so that evaluation in those spans is nested Horner;
// the lookup of a span's patch with least-recently-used replacement, and
// `BSU_polynomial_eval`.
//
// Invariants:
// - A cache keeps its patch count for life; a patch's arrays keep their
//   sizes, fixed by the degrees, `n_derivatives` and `triangular`. The array
//   of derivative (a, b) holds (p_u + 1 - a)(p_v + 1 - b) coefficients, that
//   of u^i v^j at index i (p_v + 1 - b) + j.
// - An empty patch has `last_used` 1 and null knot indices, intervals and
//   scales; a filled one names its span by the distinct knots k - 1, k.
// - The cache, its patches and arrays have the permanence of the surface
//   data; temporary ones live in its frame. Every change of a permanent
//   patch is logged first.
// - Degrees are 0 to 9 (the Bernstein-power matrix); a cache is refused for
//   higher degrees.
// - The array and unrolled evaluations allocate nothing; the derived
//   evaluation gives back the arrays it makes on every path.
#include "kernel/maths/bsu.h"

#include "kernel/base/err.h"
#include "kernel/construct/bsu.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "BSU";
constexpr const char* file_label = "BSU_POLYNOMIAL_EVAL";

// Orders of the derived evaluation's table in each direction.
constexpr int table_orders = 10;

void log_before_write(void* n) { DS_log_if_old(static_cast<node*>(n)); }

int patch_count(const POLYNOMIAL_PATCHES_s* cache)
{
    const int length = DS_variable_length(cache);
    // Loops over the slots stop at the smaller of the stored count and the node's own length, so
    // they cannot index past the allocated slots even if the two differ.
    return cache->n_patches < length ? cache->n_patches : length;
}

// The coefficient arrays of a patch by derivative order (u, v), 0 to 2.
struct patch_arrays {
    VECTOR_VALUES_s** c[3][3];
    REAL_VALUES_s** w[3][3];
};

// Gives the addresses of the patch's own pointer fields, so a store through the table, as in
// `make_patch`, sets the field itself; the table must not outlive the patch. The first index
// counts u derivatives and the second v derivatives, hence `Cd2vdu`, once in u and twice in v,
// sits at [1][2].
patch_arrays arrays_of(POLYNOMIAL_PATCH_s* p)
{
    patch_arrays a{};
    a.c[0][0] = &p->C;
    a.c[1][0] = &p->Cdu;
    a.c[0][1] = &p->Cdv;
    a.c[2][0] = &p->Cd2u;
    a.c[1][1] = &p->Cdudv;
    a.c[0][2] = &p->Cd2v;
    a.c[2][1] = &p->Cd2udv;
    a.c[1][2] = &p->Cd2vdu;
    a.c[2][2] = &p->Cd2ud2v;
    a.w[0][0] = &p->W;
    a.w[1][0] = &p->Wdu;
    a.w[0][1] = &p->Wdv;
    a.w[2][0] = &p->Wd2u;
    a.w[1][1] = &p->Wdudv;
    a.w[0][2] = &p->Wd2v;
    a.w[2][1] = &p->Wd2udv;
    a.w[1][2] = &p->Wd2vdu;
    a.w[2][2] = &p->Wd2ud2v;
    return a;
}

// Whether the patch keeps the array of derivative (a, b).
bool array_kept(int a, int b, int n_derivatives, bool triangular)
{
    if (a == 0 && b == 0) return true;
    if (a + b == 1) return n_derivatives >= 1;
    // The mixed first derivative lies in the square of orders up to 1 but has total order 2. With
    // one derivative a square patch therefore keeps it and a triangular one leaves it out.
    if (a == 1 && b == 1) return n_derivatives == 2 || (n_derivatives == 1 && !triangular);
    if (a + b == 2) return n_derivatives == 2;
    return n_derivatives == 2 && !triangular;  // (2, 1), (1, 2), (2, 2)
}

void empty_patch(POLYNOMIAL_PATCH_s* p)
{
    p->last_used = 1;
    p->u_knot_index = static_cast<std::int16_t>(NULL_INT);
    p->v_knot_index = static_cast<std::int16_t>(NULL_INT);
    p->uint = null_interval;
    p->vint = null_interval;
    p->u_scale = NULL_DOUBLE;
    p->v_scale = NULL_DOUBLE;
    p->u_on_right = false;
    p->v_on_right = false;
}

void adopt(void* sub, const NURBS_SURF_s* surf, bool temporary)
{
    // Only temporary nodes are moved to the surface's frame, so that they last as long as the data
    // they were computed from; a permanent node is left as allocated.
    if (sub != nullptr && temporary) DS_reincarnate(sub, 2, reinterpret_cast<node*>(const_cast<NURBS_SURF_s*>(surf)));
}

POLYNOMIAL_PATCH_s* make_patch(int n_derivatives, bool triangular, const NURBS_SURF_s* surf, bool temporary)
{
    auto* p = reinterpret_cast<POLYNOMIAL_PATCH_s*>(
        DS_alloc_node(POLYNOMIAL_PATCH_nt, 0, temporary ? DS_temporary : DS_permanent, nullptr));
    log_before_write(p);
    adopt(p, surf, temporary);
    empty_patch(p);
    p->n_derivatives = n_derivatives;
    p->triangular = triangular;
    const patch_arrays a = arrays_of(p);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            if (!array_kept(i, j, n_derivatives, triangular)) continue;
            // Each differentiation drops one row or one column. A bicubic surface has 4 x 4 = 16
            // coefficients for the point, 3 x 4 = 12 for du and 2 x 2 = 4 for (2, 2). Degree 1 in
            // u leaves 0 rows at order (2, 0), so no array is made and code that reads a patch
            // must accept a null pointer there.
            const int n = (surf->u_degree + 1 - i) * (surf->v_degree + 1 - j);
            if (n <= 0) continue;
            *a.c[i][j] = BGE_alloc_null_vectors(n, temporary);
            adopt(*a.c[i][j], surf, temporary);
            if (surf->rational) {
                *a.w[i][j] = BGE_alloc_null_reals(n, temporary);
                adopt(*a.w[i][j], surf, temporary);
            }
        }
    return p;
}

void free_patch(POLYNOMIAL_PATCH_s* p)
{
    // The arrays are reached through the patch's fields, so they are freed first and the patch
    // node last.
    const patch_arrays a = arrays_of(p);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            if (*a.c[i][j] != nullptr) DS_free(*a.c[i][j]);
            if (*a.w[i][j] != nullptr) DS_free(*a.w[i][j]);
        }
    DS_free(p);
}

// The span [knot k - 1, knot k] holding t on the side asked for.
int span_end_knot(double t, bool on_right, const double* knots, int n_knots)
{
    const double tolerance = RES_angular();
    int k = 0;
    while (k < n_knots) {
        const double knot = knots[k];
        // A knot within the tolerance counts as equal to t, and the side then decides the span.
        // With knots 0, 1, 2 and t = 1, the right side steps past knot 1 and gives k = 2, the span
        // [1, 2]; the left side stops there and gives k = 1, the span [0, 1].
        if (knot < t - tolerance || (std::fabs(knot - t) <= tolerance && on_right))
            ++k;
        else
            break;
    }
    // Parameters at or beyond the ends fall into the first or last span: with knots 0, 1, 2, t = 0
    // from the left gives k = 0, raised to 1, and t = 2 from the right gives k = 3, lowered to 2.
    // At least two knots are needed, since callers read knot k - 1.
    if (k == 0) k = 1;
    if (k >= n_knots) k = n_knots - 1;
    return k;
}

POLYNOMIAL_PATCH_s* find_patch(const NURBS_SURF_s* surf, double u, double v, bool u_on_right, bool v_on_right,
                               const POLYNOMIAL_PATCHES_s* cache)
{
    const int ku = span_end_knot(u, u_on_right, surf->u_knots->knots, surf->n_u_knots);
    const int kv = span_end_knot(v, v_on_right, surf->v_knots->knots, surf->n_v_knots);
    for (int i = 0; i < patch_count(cache); ++i) {
        POLYNOMIAL_PATCH_s* p = cache->patch[i];
        // The side is part of the key, so one span can fill two patches, one for each side. The
        // key holds knot indices and no surface identity, which is why the cache passed in must be
        // the one made for `surf`.
        if (p->u_knot_index == ku && p->v_knot_index == kv && p->u_on_right == u_on_right &&
            p->v_on_right == v_on_right)
            return p;
    }
    return nullptr;
}

// Ages every patch by one and marks `used` as the most recent.
void age_patches(POLYNOMIAL_PATCHES_s* cache, POLYNOMIAL_PATCH_s* used)
{
    for (int i = 0; i < patch_count(cache); ++i) {
        POLYNOMIAL_PATCH_s* p = cache->patch[i];
        // A lookup that hits still writes: the count of each patch in the cache changes, so each
        // is logged, not just the one used.
        log_before_write(p);
        // A patch not yet filled has never been set back to 0, so it has aged at every call since
        // the cache was made and is older than any filled one. Empty slots are thus taken before a
        // filled patch is replaced.
        p->last_used = p == used ? 0 : p->last_used + 1;
    }
}

// Power coefficients of the (pu + 1) x (pv + 1) Bezier patch over
// [ulo, uhi] x [vlo, vhi] into the patch's `C` and `W`, and their formal
// derivatives into the other arrays it keeps.
void patch_from_bezier(POLYNOMIAL_PATCH_s* patch, const double* bezier, int dim, bool rational, int pu, int pv,
                       double ulo, double uhi, double vlo, double vhi)
{
    const double* binomials = BCU_binomial_table(BCU_binomials_get, pu > pv ? pu : pv);
    double mu[BGE_power_matrix_size][BGE_power_matrix_size];
    double mv[BGE_power_matrix_size][BGE_power_matrix_size];
    BGE_bernstein_power_matrix(mu, pu, ulo, uhi, false, binomials);
    BGE_bernstein_power_matrix(mv, pv, vlo, vhi, false, binomials);
    BCU_binomial_table(BCU_binomials_release, 0);
    // Over [lo, hi] a Bernstein polynomial of degree p carries the divisor (hi - lo)^p, applied
    // here once for both directions. For degree 1 over [2, 4] the basis is (4 - u)/2 and (u -
    // 2)/2, so the divisor is 2. The coefficients belong to powers of the surface's own u and v,
    // and evaluation needs no mapping to a local parameter.
    const double factor = 1.0 / (std::pow(uhi - ulo, pu) * std::pow(vhi - vlo, pv));
    // In a rational vertex the last value is the weight and the others are already multiplied by
    // it, so they are summed as they stand. With fewer than three coordinates the remaining sums
    // stay zero.
    const int values = rational ? dim - 1 : dim;
    log_before_write(patch->C);
    if (rational) log_before_write(patch->W);
    for (int r = 0; r <= pu; ++r)
        for (int s = 0; s <= pv; ++s) {
            double sum[4] = {0.0, 0.0, 0.0, 0.0};
            for (int i = 0; i <= pu; ++i)
                for (int j = 0; j <= pv; ++j) {
                    const double m = mu[r][i] * BGE_binomial(pu, i) * mv[s][j] * BGE_binomial(pv, j);
                    const double* vertex = bezier + (i * (pv + 1) + j) * dim;
                    for (int c = 0; c < values && c < 3; ++c) sum[c] += m * vertex[c];
                    if (rational) sum[3] += m * vertex[dim - 1];
                }
            patch->C->values[r * (pv + 1) + s] = {sum[0] * factor, sum[1] * factor, sum[2] * factor};
            if (rational) patch->W->values[r * (pv + 1) + s] = sum[3] * factor;
        }

    // Formal derivatives: (from, to, in u) in the order each source exists.
    struct step {
        int from_u, from_v, to_u, to_v;
    };
    // Each step reads an array that an earlier step has written: (1, 1) comes from (1, 0), and (2,
    // 2) from (2, 1), which comes from (2, 0). Moving a step before its source would differentiate
    // the coefficients of the patch's previous span.
    const step steps[] = {{0, 0, 1, 0}, {0, 0, 0, 1}, {1, 0, 1, 1}, {1, 0, 2, 0}, {0, 1, 0, 2},
                          {1, 1, 1, 2}, {2, 0, 2, 1}, {2, 1, 2, 2}};
    const patch_arrays a = arrays_of(patch);
    for (const step& st : steps) {
        VECTOR_VALUES_s* to = *a.c[st.to_u][st.to_v];
        VECTOR_VALUES_s* from = *a.c[st.from_u][st.from_v];
        // Orders that the patch does not keep, or that the degree leaves without coefficients,
        // have no array and are passed over.
        if (to == nullptr || from == nullptr) continue;
        const bool in_u = st.to_u > st.from_u;
        const int from_cols = pv + 1 - st.from_v;
        const int to_rows = pu + 1 - st.to_u;
        const int to_cols = pv + 1 - st.to_v;
        REAL_VALUES_s* w_to = *a.w[st.to_u][st.to_v];
        REAL_VALUES_s* w_from = *a.w[st.from_u][st.from_v];
        log_before_write(to);
        if (w_to != nullptr) log_before_write(w_to);
        for (int i = 0; i < to_rows; ++i)
            for (int j = 0; j < to_cols; ++j) {
                // The term u^(i+1) v^j becomes (i + 1) u^i v^j, so the source is one row down for
                // u and one column on for v. In a bicubic patch, du entry 6 (i = 1, j = 2) is 2
                // times `C` entry 10, and dv entry 5 (i = 1, j = 2, three columns) is 3 times `C`
                // entry 7.
                const int source = in_u ? (i + 1) * from_cols + j : i * from_cols + j + 1;
                const double f = in_u ? i + 1 : j + 1;
                to->values[i * to_cols + j] = f * from->values[source];
                if (w_to != nullptr && w_from != nullptr) w_to->values[i * to_cols + j] = f * w_from->values[source];
            }
    }
}

int fill_patch(POLYNOMIAL_PATCH_s* patch, const NURBS_SURF_s* surf, int ku, int kv, bool u_on_right, bool v_on_right)
{
    const double ulo = surf->u_knots->knots[ku - 1];
    const double uhi = surf->u_knots->knots[ku];
    const double vlo = surf->v_knots->knots[kv - 1];
    const double vhi = surf->v_knots->knots[kv];
    const int n_reals = (surf->n_v_vertices + 2 * surf->v_degree) * (surf->n_u_vertices + 2 * surf->u_degree) *
                        surf->vertex_dim;
    NURBS_SURF_s* piece = BGE_create_nurbs_surf(n_reals, surf->n_u_knots + 2, surf->n_v_knots + 2);
    try {
        // The span must come back as a single Bezier piece with degree + 1 vertices each way,
        // because `patch_from_bezier` indexes the vertices on that assumption. The test comes
        // before the first write to the patch, so a failed extraction leaves the patch with its
        // old span and coefficients.
        if (BSU_extract_region(piece, surf, ulo, uhi, vlo, vhi, true, nullptr, 0, 0, 0) != 0 ||
            piece->n_u_vertices != surf->u_degree + 1 || piece->n_v_vertices != surf->v_degree + 1) {
            BGE_free_nurbs_surf(piece);
            return 1;
        }
        log_before_write(patch);
        patch->last_used = 0;
        patch->u_knot_index = static_cast<std::int16_t>(ku);
        patch->v_knot_index = static_cast<std::int16_t>(kv);
        patch->uint = {ulo, uhi};
        patch->vint = {vlo, vhi};
        patch->u_on_right = u_on_right;
        patch->v_on_right = v_on_right;
        patch_from_bezier(patch, piece->bspline_vertices->vertices, surf->vertex_dim, surf->rational, surf->u_degree,
                          surf->v_degree, ulo, uhi, vlo, vhi);
    } catch (...) {
        BGE_free_nurbs_surf(piece);
        throw;
    }
    BGE_free_nurbs_surf(piece);
    return 0;
}

int get_patch(POLYNOMIAL_PATCH_s** out, POLYNOMIAL_PATCHES_s* cache, const NURBS_SURF_s* surf, double u, double v,
              bool u_on_right, bool v_on_right)
{
    if (POLYNOMIAL_PATCH_s* found = find_patch(surf, u, v, u_on_right, v_on_right, cache)) {
        age_patches(cache, found);
        *out = found;
        return 0;
    }
    // On a miss the patch with the highest count is refilled; the strict comparison lets the
    // lowest index win a tie. A cache without slots leaves no victim and the lookup fails.
    // Refilling changes the patch in place, so a pointer to it kept from an earlier call then
    // names another span.
    POLYNOMIAL_PATCH_s* victim = nullptr;
    for (int i = 0; i < patch_count(cache); ++i)
        if (victim == nullptr || cache->patch[i]->last_used > victim->last_used) victim = cache->patch[i];
    if (victim == nullptr) return 1;
    const int ku = span_end_knot(u, u_on_right, surf->u_knots->knots, surf->n_u_knots);
    const int kv = span_end_knot(v, v_on_right, surf->v_knots->knots, surf->n_v_knots);
    if (fill_patch(victim, surf, ku, kv, u_on_right, v_on_right) != 0) return 1;
    age_patches(cache, victim);
    *out = victim;
    return 0;
}

// One coefficient array of derivative order (a, b) with its sizes.
struct coefficients {
    const vector* c;
    const double* w;
    int rows;
    int columns;
};

// Values of the requested derivatives from a table of arrays, then the
// rational quotient.
void evaluate_from_table(vector* result, const coefficients (*table)[table_orders], int pu, int pv, double u,
                         double v, int n_u, int n_v, bool triangular, bool rational)
{
    vector work[table_orders];
    double work_w[table_orders];
    vector a[table_orders][table_orders];
    double w[table_orders][table_orders];
    // Orders above the degree have no coefficients and are not visited. As degrees stay below
    // `table_orders`, the clamp also keeps the indices inside the local tables.
    const int top_u = n_u < pu ? n_u : pu;
    const int top_v = n_v < pv ? n_v : pv;
    for (int j = 0; j <= top_v; ++j)
        for (int i = 0; i <= top_u; ++i) {
            if (triangular && i > n_u - j) continue;
            const coefficients& t = table[i][j];
            // The sizes are passed with the columns (powers of v) before the rows (powers of u),
            // the reverse of their order in `coefficients`.
            BSU_poly_patch_point(&a[i][j], t.c, t.columns, t.rows, u, v, work);
            w[i][j] = rational ? BSU_poly_patch_value(t.w, t.columns, t.rows, u, v, work_w) : 1.0;
        }
    // Results run through the u orders first, then the v orders. In a triangle each further v
    // order has one slot fewer: for n_u = 2 the slots 0 to 5 are (0,0), (1,0), (2,0), (0,1),
    // (1,1), (0,2), the last from 2 * 3 - 1 + 0 = 5. A square table has a constant stride of n_u +
    // 1.
    auto slot = [&](int i, int j) {
        return triangular ? j * (n_u + 1) - j * (j - 1) / 2 + i : j * (n_u + 1) + i;
    };
    if (!rational) {
        for (int j = 0; j <= top_v; ++j)
            for (int i = 0; i <= top_u; ++i)
                if (!triangular || i <= n_u - j) result[slot(i, j)] = a[i][j];
        return;
    }
    vector s[table_orders][table_orders];
    // The quotient rule solves A = w S for the derivatives of S by taking off the Leibniz terms
    // that hold lower derivatives of S. For order (1, 1) the value is (A11 - w10 S01 - w01 S10 -
    // w11 S00) / w00. The loops go upwards in both orders because those lower values must already
    // be in `s`; the term k = l = 0 is the unknown itself and is left out.
    const double w0 = w[0][0];
    for (int j = 0; j <= top_v; ++j)
        for (int i = 0; i <= top_u; ++i) {
            if (triangular && i > n_u - j) continue;
            vector value = a[i][j];
            for (int l = 0; l <= j; ++l)
                for (int k = 0; k <= i; ++k) {
                    if (k == 0 && l == 0) continue;
                    value = value - (BGE_binomial(i, k) * BGE_binomial(j, l) * w[k][l]) * s[i - k][j - l];
                }
            s[i][j] = (1.0 / w0) * value;
            result[slot(i, j)] = s[i][j];
        }
}

coefficients coefficients_of(VECTOR_VALUES_s* c, REAL_VALUES_s* w, int rows, int columns)
{
    return {c != nullptr ? c->values : nullptr, w != nullptr ? w->values : nullptr, rows, columns};
}

// Reads the patch's arrays as they are, so each requested order within the degree must have one.
// `BSU_polynomial_eval` sees to this by sending other requests to `derived_evaluation`.
void array_evaluation(vector* result, POLYNOMIAL_PATCH_s* patch, const NURBS_SURF_s* surf, double u, double v,
                      int n_u, int n_v, bool triangular)
{
    const int pu = surf->u_degree;
    const int pv = surf->v_degree;
    coefficients table[table_orders][table_orders]{};
    const patch_arrays arrays = arrays_of(patch);
    for (int i = 0; i < 3 && i <= pu; ++i)
        for (int j = 0; j < 3 && j <= pv; ++j)
            table[i][j] = coefficients_of(*arrays.c[i][j], *arrays.w[i][j], pu + 1 - i, pv + 1 - j);
    evaluate_from_table(result, table, pu, pv, u, v, n_u, n_v, triangular, surf->rational);
}

// Horner over one row of four vectors (or doubles) in v.
inline vector row4(const vector* c, double v) { return c[0] + v * (c[1] + v * (c[2] + v * c[3])); }
inline vector row3(const vector* c, double v) { return c[0] + v * (c[1] + v * c[2]); }
inline double row4(const double* c, double v) { return c[0] + v * (c[1] + v * (c[2] + v * c[3])); }
inline double row3(const double* c, double v) { return c[0] + v * (c[1] + v * c[2]); }

template <class T>
T bicubic_point(const T* c, double u, double v)
{
    return row4(c, v) + u * (row4(c + 4, v) + u * (row4(c + 8, v) + u * row4(c + 12, v)));
}
template <class T>
T bicubic_du(const T* c, double u, double v)
{
    // Differentiation in u leaves three rows of four, so the stride stays 4 and one Horner level
    // in u goes.
    return row4(c, v) + u * (row4(c + 4, v) + u * row4(c + 8, v));
}
template <class T>
T bicubic_dv(const T* c, double u, double v)
{
    // Differentiation in v leaves four rows of three, so the rows start 3 apart instead of 4.
    return row3(c, v) + u * (row3(c + 3, v) + u * (row3(c + 6, v) + u * row3(c + 9, v)));
}

// The point, and with n = 1 the first derivatives (u then v), of a bicubic
// patch.
void unrolled_bicubic(vector* result, const POLYNOMIAL_PATCH_s* patch, bool rational, double u, double v, int n)
{
    const vector a = bicubic_point(patch->C->values, u, v);
    if (!rational) {
        result[0] = a;
        if (n == 1) {
            result[1] = bicubic_du(patch->Cdu->values, u, v);
            result[2] = bicubic_dv(patch->Cdv->values, u, v);
        }
        return;
    }
    const double w = bicubic_point(patch->W->values, u, v);
    const double inverse = 1.0 / w;
    const vector s = inverse * a;
    result[0] = s;
    if (n == 1) {
        // The first-order quotient rule, S_u = (A_u - w_u S) / w, with `s` already divided by the
        // weight. It needs the first-derivative arrays, which are touched only when n is 1.
        result[1] = inverse * (bicubic_du(patch->Cdu->values, u, v) - bicubic_du(patch->Wdu->values, u, v) * s);
        result[2] = inverse * (bicubic_dv(patch->Cdv->values, u, v) - bicubic_dv(patch->Wdv->values, u, v) * s);
    }
}

// Differentiates an array of `rows` x `columns` coefficients once in u (or
// v) into work memory.
coefficients differentiate(const coefficients& from, bool in_u, bool rational)
{
    const int rows = in_u ? from.rows - 1 : from.rows;
    const int columns = in_u ? from.columns : from.columns - 1;
    coefficients to{nullptr, nullptr, rows, columns};
    // An empty result keeps its null pointers. The caller otherwise owns both arrays and gives
    // them back with `BGE_free`.
    if (rows <= 0 || columns <= 0) return to;
    const int n = rows * columns;
    auto* c = static_cast<vector*>(BGE_alloc(static_cast<int>(sizeof(vector)) * n));
    double* w = rational ? static_cast<double*>(BGE_alloc(static_cast<int>(sizeof(double)) * n)) : nullptr;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            const int source = in_u ? (i + 1) * from.columns + j : i * from.columns + j + 1;
            const double f = in_u ? i + 1 : j + 1;
            c[i * columns + j] = f * from.c[source];
            if (w != nullptr) w[i * columns + j] = f * from.w[source];
        }
    to.c = c;
    to.w = w;
    return to;
}

// Serves orders or shapes that the patch does not keep. It starts from the kept arrays and
// differentiates further from the nearest lower order: with two derivatives kept, order (3, 0) is
// made from `Cd2u`.
void derived_evaluation(vector* result, POLYNOMIAL_PATCH_s* patch, const NURBS_SURF_s* surf, double u, double v,
                        int n_u, int n_v, bool triangular)
{
    const int pu = surf->u_degree;
    const int pv = surf->v_degree;
    const bool rational = surf->rational;
    coefficients table[table_orders][table_orders]{};
    // Marks the arrays made here. The table also holds pointers into the patch, and `release` must
    // free only the marked ones or it would destroy the cached coefficients.
    bool made[table_orders][table_orders]{};
    const patch_arrays arrays = arrays_of(patch);
    for (int i = 0; i < 3 && i <= pu; ++i)
        for (int j = 0; j < 3 && j <= pv; ++j)
            if (*arrays.c[i][j] != nullptr)
                table[i][j] = coefficients_of(*arrays.c[i][j], *arrays.w[i][j], pu + 1 - i, pv + 1 - j);
    const int top_u = n_u < pu ? n_u : pu;
    const int top_v = n_v < pv ? n_v : pv;
    auto release = [&] {
        for (int i = 0; i < table_orders; ++i)
            for (int j = 0; j < table_orders; ++j)
                if (made[i][j]) {
                    if (table[i][j].c != nullptr) BGE_free(const_cast<vector*>(table[i][j].c));
                    if (table[i][j].w != nullptr) BGE_free(const_cast<double*>(table[i][j].w));
                }
    };
    try {
        // The orders with no v derivative are completed first, each from the one below it. The
        // second loop then finds (i, j - 1) present for each i, whether kept or just made.
        for (int i = 1; i <= top_u; ++i)
            if (table[i][0].c == nullptr) {
                table[i][0] = differentiate(table[i - 1][0], true, rational);
                made[i][0] = true;
            }
        for (int j = 1; j <= top_v; ++j)
            for (int i = 0; i <= top_u; ++i)
                if (table[i][j].c == nullptr) {
                    table[i][j] = differentiate(table[i][j - 1], false, rational);
                    made[i][j] = true;
                }
        evaluate_from_table(result, table, pu, pv, u, v, n_u, n_v, triangular, rational);
    } catch (...) {
        release();
        throw;
    }
    release();
}

}  // namespace

int BSU_make_polynomial_patches(POLYNOMIAL_PATCHES_s** out, int n_patches, int n_derivatives, bool triangular,
                                const NURBS_SURF_s* surf)
{
    if (n_patches < 1 || n_derivatives < 0) return 1;
    // The limit is the size of the matrices in `patch_from_bezier`, which are indexed from 0 to
    // the degree. A refusal here comes before any allocation and leaves `out` unset.
    const auto degree_fits = [](int p) { return p >= 0 && p < BGE_power_matrix_size; };
    if (!degree_fits(surf->u_degree) || !degree_fits(surf->v_degree)) return 1;
    // Two is the highest order a patch has fields for. Asking for more is no error; evaluation
    // derives the higher orders at each call.
    if (n_derivatives > 2) n_derivatives = 2;
    const bool temporary = DS_node_permanence(surf) != DS_permanent;
    auto* cache = reinterpret_cast<POLYNOMIAL_PATCHES_s*>(
        DS_alloc_node(POLYNOMIAL_PATCHES_nt, n_patches, temporary ? DS_temporary : DS_permanent, nullptr));
    log_before_write(cache);
    adopt(cache, surf, temporary);
    cache->n_patches = n_patches;
    for (int i = 0; i < n_patches; ++i) cache->patch[i] = make_patch(n_derivatives, triangular, surf, temporary);
    *out = cache;
    return 0;
}

void BSU_free_polynomial_patches(POLYNOMIAL_PATCHES_s* cache)
{
    // Null slots are accepted, but the cache itself must not be null because its count is read.
    // Patch pointers that callers hold from `current` are dead afterwards.
    for (int i = 0; i < patch_count(cache); ++i)
        if (cache->patch[i] != nullptr) free_patch(cache->patch[i]);
    DS_free(cache);
}

// `current` carries the patch from one call to the next: null asks for a lookup and receives the
// patch found, anything else is used without one. The caller must set it back to null when the
// parameters leave the span or change side, and after a call that may have refilled that patch;
// otherwise the polynomial of the wrong span is evaluated.
int BSU_polynomial_eval(vector* result, POLYNOMIAL_PATCHES_s* cache, POLYNOMIAL_PATCH_s** current,
                        const NURBS_SURF_s* surf, double u, double v, int n_u, int n_v, bool triangular,
                        bool u_on_right, bool v_on_right, bool check)
{
    if (triangular && n_u != n_v)
        ERR_report(module_name, file_label, "BSU_polynomial_eval", ERR_severe, 0,
                   "triangular but not equal numbers of derivs $d $d", n_u, n_v);
    // For second derivatives a triangle has 3 * 4 / 2 = 6 results and a square 3 * 3 = 9; the
    // result array must have room for the whole count.
    const int count = triangular ? (n_u + 1) * (n_u + 2) / 2 : (n_u + 1) * (n_v + 1);
    // The clearing comes before the early returns, so a failed call leaves zeros. Zero is also the
    // value of a polynomial derivative above the degree, whose slot `evaluate_from_table` does not
    // write.
    for (int i = 0; i < count; ++i) result[i] = {0.0, 0.0, 0.0};
    if (cache == nullptr) return 1;
    if (check && BSU__check_in_range(u, u_on_right, true, v, v_on_right, true, surf) != 0) {
        ERR_report(module_name, file_label, "BSU_polynomial_eval", ERR_mild_internal, 0,
                   "parameters not in valid range");
        return 3;
    }
    POLYNOMIAL_PATCH_s* patch = *current;
    if (patch == nullptr) {
        if (get_patch(&patch, cache, surf, u, v, u_on_right, v_on_right) != 0) return 3;
        *current = patch;
    }
    age_patches(cache, patch);

    // A triangular patch lacks some mixed orders of a square request, so it goes this way even
    // when its number of derivatives is enough. The later branches rely on this test and read the
    // arrays without a null check. The unrolled form also needs a triangular request, because it
    // writes just the point, du and dv in slots 0 to 2.
    if (patch->n_derivatives < n_u || patch->n_derivatives < n_v || (patch->triangular && !triangular))
        derived_evaluation(result, patch, surf, u, v, n_u, n_v, triangular);
    else if (surf->u_degree == 3 && surf->v_degree == 3 && triangular && n_u <= 1)
        unrolled_bicubic(result, patch, surf->rational, u, v, n_u);
    else
        array_evaluation(result, patch, surf, u, v, n_u, n_v, triangular);
    return 0;
}

POLYNOMIAL_PATCH_s* BSU_find_polynomial_patch(const NURBS_SURF_s* surf, double u, double v, bool u_on_right,
                                              bool v_on_right, const POLYNOMIAL_PATCHES_s* cache)
{
    if (surf == nullptr || cache == nullptr) return nullptr;
    // A pure lookup: nothing is filled or aged, so asking does not alter which patch is replaced
    // next. Null means that the span is not cached for these sides.
    return find_patch(surf, u, v, u_on_right, v_on_right, cache);
}
