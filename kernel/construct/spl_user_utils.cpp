// Older-interface spline data: B-spline curves and surfaces passed as plain
// arrays (vertices with their weights appended, a full knot array of one
// period for a periodic spline, surface vertices v-major) turned into
// B-curves and B-surfaces after checking, and B-curves and B-surfaces
// turned back into such arrays.
//
// Invariants:
// - bad data (too few vertices, a weight not above 9 x 2^-49, a bad knot
//   array or one whose count does not fit the vertex count) comes back as a
//   result code with nothing made; the knot check comes first, and a bad
//   weight's code replaces that of too few vertices;
// - every array handed back is new work memory; the caller's arrays are
//   never changed or freed.
#include "kernel/maths/spl.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/facet/ren.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr const char* module_name = "SPL";
constexpr const char* file_label = "SPL_USER_UTILS";

// The smallest weight refused: 9 x 2^-49.
constexpr double weight_threshold = 1.5987211554602254e-14;

// A count of zero or less still asks for one double, so an empty array gets a block that can be
// handed on and freed like the others.
double* new_doubles(long long count)
{
    const long long bytes = std::max(count, 1LL) * static_cast<long long>(sizeof(double));
    return static_cast<double*>(DS_alloc(static_cast<int>(std::min<long long>(bytes, 0x7FFFFFFF)), 2, nullptr));
}

// The unreachable marker relies on ERR_report not returning for ERR_severe; if it did return,
// behaviour would be undefined.
[[noreturn]] void report_severe(const char* routine, const char* message)
{
    ERR_report(module_name, file_label, routine, ERR_severe, 0, message);
    __builtin_unreachable();  // class 1 always unwinds
}

[[noreturn]] void report_dimension(const char* routine, int dimension)
{
    ERR_report(module_name, file_label, routine, ERR_severe, 0, "Dim $d not catered for", dimension);
    __builtin_unreachable();
}

// Code 3 for a direction with too few vertices, else 0.
int vertex_count_code(int count, int order, bool periodic)
{
    // A periodic direction needs 3 vertices whatever its order, an open one at least order. For
    // order 4, 3 vertices pass when periodic and fail when open.
    return (periodic ? count <= 2 : count < order) ? SPL_ki_too_few_vertices : SPL_ki_ok;
}

// Code 5 when the last coordinate of any vertex is not above the threshold.
int weight_code(const double* vertices, int count, int dimension)
{
    for (int i = 0; i < count; ++i) {
        const double w = vertices[static_cast<std::size_t>(i) * dimension + dimension - 1];
        // Written as a negated comparison so that a NaN weight is refused too.
        if (!(w > weight_threshold)) return SPL_ki_bad_weight;
    }
    return SPL_ki_ok;
}

// The knot array is acceptable and holds the count its vertices ask for.
bool knots_acceptable(const double* knots, int knot_count, int vertex_count, int order, bool periodic)
{
    // A periodic array covers one period, hence one knot more than its vertices: 7 vertices of
    // order 4 need 8 knots when periodic and 11 when open. The sums are done in long long so that
    // large counts do not overflow.
    const long long expected = periodic ? vertex_count + 1LL : static_cast<long long>(vertex_count) + order;
    if (order < 1 || knot_count != expected) return false;
    return SPL_check_ki_knots(knots, knot_count, order, periodic);
}

// Work arrays freed on every way out.
struct owned {
    std::vector<void*> blocks;
    // Returns the block it was given, so an allocation can be recorded and used in one expression.
    // Pass owned by reference: a copy would free the same blocks twice.
    double* keep(double* block)
    {
        blocks.push_back(block);
        return block;
    }
    ~owned()
    {
        for (void* b : blocks) DS_free(b);
    }
};

// Unwraps a periodic direction: `knots` and `vertices` become the full
// arrays, kept by `work`, and the counts theirs. `stride` doubles make one
// vertex (a whole row of vertices for a surface).
void unwrap_kept(owned& work, const double*& knots, int& knot_count, const double*& vertices, int& vertex_count,
                 int order, int stride)
{
    double* full_knots = nullptr;
    double* full_vertices = nullptr;
    const int given_knots = knot_count;
    const int given_vertices = vertex_count;
    SPL_ki_unwrap_periodic(&full_knots, &knot_count, &full_vertices, &vertex_count, knots, given_knots, vertices,
                           given_vertices, order, stride);
    // The arrays these pointers named before are not freed here; they belong to the caller or are
    // already in work.
    knots = work.keep(full_knots);
    vertices = work.keep(full_vertices);
}

// The older-interface knots of one direction of NURBS data: the expanded
// array, cut to one period when periodic; counts returned through the
// pointers.
double* ki_knots(int* knot_count, int* vertex_count, const BGE_mult* mults, const double* values, int n_distinct,
                 int order, int n_vertices, bool periodic)
{
    long long expanded = 0;
    // Sizes the block from the multiplicities before BGE_expand_knots writes into it; a negative
    // multiplicity adds nothing.
    for (int i = 0; i < n_distinct; ++i) expanded += std::max<int>(mults[i], 0);
    double* all = new_doubles(expanded);
    DS_block_scope all_block(all);
    const int e = BGE_expand_knots(all, mults, values, 0, n_distinct - 1);
    int first = 0;
    if (!periodic) {
        *knot_count = e;
        *vertex_count = n_vertices;
    } else {
        // Undoes the unwrapping. Take order 4, simple knots and 12 expanded knots: c = 1, so the
        // count is 12 - 4 - (3 - 1) = 6 knots and 5 vertices. Copying from index 3 then takes
        // knots 3 to 8, the valid range of the full array.
        const int c = mults[BGE_knot_index_from_start(order, n_distinct, mults)];
        *knot_count = e - order - (order - 1 - std::min(c, order - 1));
        *vertex_count = *knot_count - 1;
        first = order - 1;
    }
    double* out = new_doubles(*knot_count);
    // The clamp matters because a negative count cast to size_t would become a huge copy length.
    std::memcpy(out, all + first, sizeof(double) * static_cast<std::size_t>(std::max(*knot_count, 0)));
    return out;
}

}  // namespace

double* ki_to_internal_rational(const double* vertices, int count, int dimension)
{
    if (dimension != 3 && dimension != 4) report_dimension("ki_to_internal_rational", dimension);
    double* out = new_doubles(static_cast<long long>(count) * dimension);
    if (dimension == 4) {
        REN_points_to_homogeneous(out, vertices, count);
        return out;
    }
    for (int i = 0; i < count; ++i) {  // `SPL__ki_2d_rational_to_homogeneous`
        const double* p = vertices + static_cast<std::size_t>(i) * 3;
        double* q = out + static_cast<std::size_t>(i) * 3;
        q[0] = p[0] * p[2];
        q[1] = p[1] * p[2];
        q[2] = p[2];
    }
    return out;
}

// The reverse of ki_to_internal_rational: (1, 1.5, 0.5) becomes (2, 3, 0.5).
double* internal_to_ki_rational(const double* vertices, int count, int dimension)
{
    if (dimension != 3 && dimension != 4) report_dimension("internal_to_ki_rational", dimension);
    double* out = new_doubles(static_cast<long long>(count) * dimension);
    for (int i = 0; i < count; ++i) {
        const double* p = vertices + static_cast<std::size_t>(i) * dimension;
        double* q = out + static_cast<std::size_t>(i) * dimension;
        const double w = p[dimension - 1];
        if (dimension == 4) {
            // Converted one vertex at a time because the cartesian result has 3 values while the
            // output steps by 4; the fourth place takes the weight below.
            REN_points_from_homogeneous(q, p, 1, 4);
        } else {  // `SPL__2d_homogeneous_to_cartesian`
            // A zero weight divides by 1, leaving the coordinates as stored instead of making them
            // infinite or NaN.
            const double d = w == 0.0 ? 1.0 : w;
            q[0] = p[0] / d;
            q[1] = p[1] / d;
        }
        q[dimension - 1] = w;
    }
    return out;
}

// Splits the array into a start group, an end group and the interior, each with its own limit on
// repeats. For 0,0,0,0,1,2,2,2,2 and order 4, start = 4 and end = 4, so both end groups have 4
// copies and the interior is the single knot 1.
bool SPL_check_ki_knots(const double* knots, int knot_count, int order, bool periodic)
{
    const int n = knot_count;
    const int o = order;
    if (n < 2 || o < 1) return false;
    for (int i = 1; i < n; ++i) {
        // A backward step within RES_angular is tolerated as rounding. NaN or infinite knots make
        // the step non-finite and are refused here.
        const double step = knots[i] - knots[i - 1];
        if (!std::isfinite(step) || (std::fabs(step) > RES_angular() && step < 0.0)) return false;
    }
    const double scale = std::fabs(knots[n - 1] - knots[0]);
    int start = 1;
    while (start < n && SPL_knots_equal(knots[start], knots[0], scale)) ++start;
    int end = n - 2;
    while (end >= 0 && SPL_knots_equal(knots[end], knots[n - 1], scale)) --end;
    const int start_mult = start;
    const int end_mult = n - 1 - end;
    // In a periodic array the first knot must be single, and repeats at the seam are carried by
    // the end group, up to order - 1. With order 4, 0,1,2,3,3 passes and 0,0,1,2,3 does not.
    if (start_mult > o || (periodic && start_mult != 1)) return false;
    if (end_mult > o || (periodic && end_mult > o - 1)) return false;
    for (int i = start; i <= end;) {
        int j = i + 1;
        while (j <= end && SPL_knots_equal(knots[j], knots[i], scale)) ++j;
        if (j - i > o - 1) return false;
        i = j;
    }
    return true;
}

// Replaces *knots with a new block and leaves the input array unchanged and unfreed, so the caller
// must still hold the old pointer if it owns it. multiplicities needs room for count entries.
// 0,0,0,0,1,2,2,2,2 gives 0,1,2 with multiplicities 4,1,4 and returns 3.
int SPL_distinct_knots(double** knots, int* multiplicities, int count)
{
    const double* in = *knots;
    double* out = new_doubles(count);
    int distinct = 0;
    for (int i = 0; i < count; ++i) {
        // Compared with the first knot of the current group, not the previous knot, so a run of
        // tiny steps cannot drift into one group. The tolerance is absolute here, not scaled by
        // the knot range.
        if (distinct == 0 || std::fabs(in[i] - out[distinct - 1]) > RES_angular()) {
            out[distinct] = in[i];
            multiplicities[distinct] = 1;
            ++distinct;
        } else {
            ++multiplicities[distinct - 1];
        }
    }
    *knots = out;
    return distinct;
}

void SPL_ki_unwrap_periodic(double** out_knots, int* out_n, double** out_vertices, int* out_nv, const double* knots,
                            int n, const double* vertices, int nv, int k, int dim)
{
    SPL_make_periodic_knots(out_knots, out_n, out_vertices, out_nv, knots, n, vertices, nv, k, dim);
}

int SPL_ki_to_b_curve(B_CURVE_s** out, int dimension, int order, int vertex_count, const double* vertices,
                      const double* knots, int knot_count, bool rational, bool periodic, int permanence)
{
    constexpr const char* routine = "SPL_ki_to_b_curve";
    *out = nullptr;
    // The weight test follows the vertex count test and its code replaces
    // that one's.
    int code = vertex_count_code(vertex_count, order, periodic);
    // dimension is tested first because weight_code reads the entry at dimension - 1.
    if (rational && (dimension < 1 || weight_code(vertices, vertex_count, dimension) != 0)) code = SPL_ki_bad_weight;
    if (!knots_acceptable(knots, knot_count, vertex_count, order, periodic)) return SPL_ki_bad_knots;
    if (code != SPL_ki_ok) return code;

    owned work;
    const double* v = vertices;
    int nv = vertex_count;
    const double* k = knots;
    int nk = knot_count;
    // Conversion runs while nv is still the given count; the unwrapping that follows then works on
    // homogeneous vertices.
    if (rational) v = work.keep(ki_to_internal_rational(v, nv, dimension));
    if (periodic) unwrap_kept(work, k, nk, v, nv, order, dimension);
    std::vector<int> mults(static_cast<std::size_t>(nk));
    // The cast does not lead to a write: SPL_distinct_knots reads the array and then points
    // distinct at a new block, which work takes over.
    double* distinct = const_cast<double*>(k);
    const int n_distinct = SPL_distinct_knots(&distinct, mults.data(), nk);
    work.keep(distinct);
    const CNS_b_curve_result_t result =
        CNS_b_curve(out, order - 1, nv, v, n_distinct, distinct, mults.data(), true, 1, true, false, periodic, true,
                    periodic, rational, dimension, false, 1, permanence);
    switch (result) {
    case CNS_b_curve_made: return SPL_ki_ok;
    case CNS_b_curve_degenerate_range: break;
    case CNS_b_curve_periodic_open: report_severe(routine, "periodic but open");
    case CNS_b_curve_not_g1: report_severe(routine, "non G1 periodic join");
    case CNS_b_curve_error: report_severe(routine, "unspecified error");
    default: report_severe(routine, "Unknown enum return from CNS_b_curve");
    }
    // Reached for a degenerate range. Any curve already made is deleted so that the caller gets a
    // null pointer along with the code.
    if (*out != nullptr) GDS_delete_node(reinterpret_cast<node*>(*out));
    *out = nullptr;
    return SPL_ki_bad_knots;
}

int SPL_ki_to_b_surface(B_SURFACE_s** out, int dimension, int u_order, int v_order, int u_vertex_count,
                        int v_vertex_count, const double* vertices, const double* u_knots, const double* v_knots,
                        int u_knot_count, int v_knot_count, bool u_periodic, bool v_periodic, int permanence)
{
    constexpr const char* routine = "SPL_ki_to_b_surface";
    *out = nullptr;
    // Unlike the curve routine, which takes a flag, dimension 4 alone marks a surface as rational.
    const bool rational = dimension == 4;
    int code = vertex_count_code(u_vertex_count, u_order, u_periodic);
    if (code == SPL_ki_ok) code = vertex_count_code(v_vertex_count, v_order, v_periodic);
    // Both counts must be positive before they are multiplied, since two negative counts would
    // give a positive product and read vertices that do not exist.
    if (rational && u_vertex_count > 0 && v_vertex_count > 0 &&
        weight_code(vertices, u_vertex_count * v_vertex_count, dimension) != SPL_ki_ok)
        code = SPL_ki_bad_weight;
    if (!knots_acceptable(u_knots, u_knot_count, u_vertex_count, u_order, u_periodic)) return SPL_ki_bad_knots;
    if (!knots_acceptable(v_knots, v_knot_count, v_vertex_count, v_order, v_periodic)) return SPL_ki_bad_knots;
    if (code != SPL_ki_ok) return code;
    // Checked after the result codes, so bad data is answered with a code even when the dimension
    // is wrong too.
    if (dimension < 1) report_dimension(routine, dimension);

    owned work;
    const double* v = vertices;
    int nu = u_vertex_count;
    int nv = v_vertex_count;
    const double* uk = u_knots;
    const double* vk = v_knots;
    int nuk = u_knot_count;
    int nvk = v_knot_count;
    if (rational) v = work.keep(ki_to_internal_rational(v, nu * nv, dimension));
    // v is unwrapped while the grid is still v-major, because a row of nu vertices is then
    // contiguous and can be treated as one long vertex.
    if (v_periodic) unwrap_kept(work, vk, nvk, v, nv, v_order, nu * dimension);  // each row of u vertices one vertex
    // The transposed grid makes the v vertices of each u contiguous, as the u unwrapping needs.
    // Its size and stride use nv after any v unwrapping: if nv is now 7 and dimension 3, one u
    // step is 21 doubles.
    double* u_major = work.keep(new_doubles(static_cast<long long>(nu) * nv * dimension));
    REN_transpose_point_grid(u_major, v, dimension, nu, nv);
    v = u_major;
    if (u_periodic) unwrap_kept(work, uk, nuk, v, nu, u_order, nv * dimension);  // each column of v vertices one vertex
    std::vector<int> u_mults(static_cast<std::size_t>(nuk));
    std::vector<int> v_mults(static_cast<std::size_t>(nvk));
    double* u_distinct = const_cast<double*>(uk);
    double* v_distinct = const_cast<double*>(vk);
    const int n_u = SPL_distinct_knots(&u_distinct, u_mults.data(), nuk);
    work.keep(u_distinct);
    const int n_v = SPL_distinct_knots(&v_distinct, v_mults.data(), nvk);
    work.keep(v_distinct);
    const CNS_b_surface_result_t result =
        CNS_b_surface(out, u_order - 1, v_order - 1, nu, nv, v, n_u, n_v, u_distinct, v_distinct, u_mults.data(),
                      v_mults.data(), true, 1, 1, true, false, u_periodic, v_periodic, true, u_periodic, v_periodic,
                      rational, dimension, false, 1, false, 1, '+', permanence);
    switch (result) {
    case CNS_b_surface_made: return SPL_ki_ok;
    case CNS_b_surface_u_degenerate:
    case CNS_b_surface_v_degenerate:
    case CNS_b_surface_both_degenerate: break;
    case CNS_b_surface_u_open:
    case CNS_b_surface_v_open:
    case CNS_b_surface_both_open: report_severe(routine, "periodic but open");
    case CNS_b_surface_u_not_g1:
    case CNS_b_surface_v_not_g1:
    case CNS_b_surface_both_not_g1: report_severe(routine, "non G1 periodic boundary");
    case CNS_b_surface_error: report_severe(routine, "unspecified error");
    default: report_severe(routine, "Unknown enum return from CNS_b_surface");
    }
    if (*out != nullptr) GDS_delete_node(reinterpret_cast<node*>(*out));
    *out = nullptr;
    return SPL_ki_bad_knots;
}

// Hands back two new blocks that the caller must free. ki_knots has to run first, since it sets
// *vertex_count; for a periodic curve that is the count of one period, so only the leading stored
// vertices are copied.
void SPL_b_curve_to_ki(int* vertex_count, double** vertices, int* knot_count, double** knots, bool rational,
                       B_CURVE_s* curve)
{
    const NURBS_CURVE_s* nurbs = curve->nurbs;
    const int order = nurbs->degree + 1;
    const int dim = nurbs->vertex_dim;
    *knots = ki_knots(knot_count, vertex_count, nurbs->knot_mult->mult, nurbs->knots->knots, nurbs->n_knots, order,
                      nurbs->n_vertices, nurbs->periodic);
    const double* in = nurbs->bspline_vertices->vertices;
    if (rational) {
        *vertices = internal_to_ki_rational(in, *vertex_count, dim);
        return;
    }
    *vertices = new_doubles(static_cast<long long>(*vertex_count) * dim);
    std::memcpy(*vertices, in, sizeof(double) * static_cast<std::size_t>(*vertex_count) * dim);
}

void SPL_b_surface_to_ki(int* u_vertex_count, int* v_vertex_count, double** vertices, int* u_knot_count,
                         int* v_knot_count, double** u_knots, double** v_knots, B_SURFACE_s* surface)
{
    const NURBS_SURF_s* nurbs = surface->nurbs;
    const int dim = nurbs->vertex_dim;
    *u_knots = ki_knots(u_knot_count, u_vertex_count, nurbs->u_knot_mult->mult, nurbs->u_knots->knots,
                        nurbs->n_u_knots, nurbs->u_degree + 1, nurbs->n_u_vertices, nurbs->u_periodic);
    *v_knots = ki_knots(v_knot_count, v_vertex_count, nurbs->v_knot_mult->mult, nurbs->v_knots->knots,
                        nurbs->n_v_knots, nurbs->v_degree + 1, nurbs->n_v_vertices, nurbs->v_periodic);
    const int nu = *u_vertex_count;
    const int nv = *v_vertex_count;
    // The stored row length, which can exceed nv when v is periodic, so it must be the stride for
    // reading. With nu = 5, nv = 4 and internal_nv = 7, the vertex i = 2, j = 1 is read from
    // position 15 and written to position 7.
    const int internal_nv = nurbs->n_v_vertices;
    const double* in = nurbs->bspline_vertices->vertices;
    double* v_major = new_doubles(static_cast<long long>(nu) * nv * dim);
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j)
            std::memcpy(v_major + (static_cast<std::size_t>(j) * nu + i) * dim,
                        in + (static_cast<std::size_t>(i) * internal_nv + j) * dim, sizeof(double) * dim);
    // A rational grid is converted into another block, so v_major is freed by the scope; otherwise
    // v_major itself becomes the result and must not be freed.
    if (dim == 4) {
        DS_block_scope v_major_block(v_major);
        *vertices = internal_to_ki_rational(v_major, nu * nv, dim);
        return;
    }
    *vertices = v_major;
}
