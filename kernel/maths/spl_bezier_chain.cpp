// SPL_BEZIER_CHAIN: a chain of Bezier segments of one order as a B-spline
// with the fewest knots its smoothness allows. The continuity at each joint
// (after matching the two segments' speeds) sets the joint's knot
// multiplicity, the speed ratios set the knot spacing, a closed chain gets a
// periodic knot vector, and the vertices come from interpolating each
// segment's derivatives at the Greville abscissae, one span at a time.
//
// Invariants:
// - The chain holds a positive whole number of segments of k vertices each,
//   k >= 2; anything else is corrupt data and is refused before any work.
// - Each joint becomes one distinct knot, so span j of the valid range is
//   segment j; the result traces every segment over its span.
// - The knot vector's valid range is [0, 1]; a periodic result has vertex
//   i + m equal to vertex i, m being its periodic step.
// - Work memory of the continuity tests is released before the knot vector
//   is handed back; the output arrays are the caller's.
#include "kernel/maths/spl.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* module_name = "SPL";
constexpr const char* file_label = "SPL_BEZIER_CHAIN";

// Derivative rows that fit this many doubles stay on the stack.
constexpr int stack_doubles = 20;

// A block of `count` doubles (at least one), its size counted in 64 bits:
// a block past what the store may hold is asked for at the top of the int
// range, which the store refuses, never in a wrapped size.
double* new_doubles(long long count)
{
    return static_cast<double*>(DS_alloc(DS_block_bytes(std::max(count, 1LL), sizeof(double)), 2, nullptr));
}

// A temporary frame for the length of a scope, cleared on every way out.
class temporary_frame {
public:
    temporary_frame() : mark_(DS_temp_mark()) {}
    ~temporary_frame()
    {
        // A null mark would clear the whole chain.
        if (mark_ != nullptr) DS_temp_clear(mark_);
    }
    temporary_frame(const temporary_frame&) = delete;
    temporary_frame& operator=(const temporary_frame&) = delete;

private:
    node* mark_;
};

void check_chain(const SPL_vertex_array* chain, int k, const char* routine)
{
    const char* fault = nullptr;
    if (k < 2) fault = "order below 2";
    else if (chain->dim < 1) fault = "no values per vertex";
    else if (chain->n_vertices < k || chain->n_vertices % k != 0) fault = "vertex count not a multiple of the order";
    else if (chain->vertices == nullptr) fault = "missing vertices";
    if (fault == nullptr) return;
    ERR_report(module_name, file_label, routine, ERR_exception, SPL_code_corrupt_data, "corrupt Bezier chain: $s",
               fault);
}

const double* segment_vertices(const SPL_vertex_array* chain, int k, int segment)
{
    return chain->vertices + static_cast<std::size_t>(segment) * k * chain->dim;
}

double length_of(const double* v, int dim)
{
    double sum = 0.0;
    for (int i = 0; i < dim; ++i) sum += v[i] * v[i];
    return AGA_sqrt(sum);
}

void append(double* knots, int* count, double value, int copies)
{
    for (int i = 0; i < copies; ++i) knots[(*count)++] = value;
}

// The segment whose interval is span c of the knots: the number of distinct
// knots passed from the start knot before index c + 1, less one.
int segment_of_span(int c, int k, const double* knots, int n)
{
    const double scale = SPL_knot_range(k, knots, n);
    int segment = -1;
    for (int i = k - 1; i <= c && i < n;) {
        int total = 0;
        int forward = 0;
        SPL_knot_multiplicity(&total, &forward, knots, n, i, scale);
        i += forward;
        ++segment;
    }
    return segment;
}

[[noreturn]] void report_unsolved(const char* what)
{
    ERR_report(module_name, file_label, "SPL_bezier_to_bspline", ERR_severe, 0, "$s", what);
    __builtin_unreachable();  // class 1 always unwinds
}

}  // namespace

bool SPL_points_coincide(const double* a, const double* b, int dim)
{
    const double tolerance = RES_linear();
    for (int i = 0; i < dim; ++i)
        if (!(std::abs(2.0 * a[i] - 2.0 * b[i]) <= tolerance)) return false;
    return true;
}

int SPL_joint_continuity(double* ratio, const SPL_vertex_array* chain, int k, int j)
{
    *ratio = 1.0;
    if (k < 3) return 0;
    const int dim = chain->dim;
    const int segments = chain->n_vertices / k;
    const int left_segment = j == 0 ? segments - 1 : j - 1;
    const int right_segment = j == 0 ? 0 : j;

    const int size = dim * (k - 1);
    double left_stack[stack_doubles];
    double right_stack[stack_doubles];
    const bool on_stack = size <= stack_doubles;
    double* left = on_stack ? left_stack : new_doubles(size);
    DS_block_scope left_block(on_stack ? nullptr : left);
    double* right = on_stack ? right_stack : new_doubles(size);
    DS_block_scope right_block(on_stack ? nullptr : right);

    BGE_bezier_eval(left, 1.0, segment_vertices(chain, k, left_segment), k, k - 2, dim, nullptr);
    BGE_bezier_eval(right, 0.0, segment_vertices(chain, k, right_segment), k, k - 2, dim, nullptr);
    const double l = length_of(left + dim, dim);
    const double r = length_of(right + dim, dim);
    const bool left_moves = l > RES_linear();
    const bool right_moves = r > RES_linear();
    if (left_moves != right_moves) return 0;
    if (left_moves) {
        *ratio = r / l;
        BCU_scale_by_powers(right + dim, l / r, dim, k - 2);
    }
    for (int order = 1; order <= k - 2; ++order)
        if (!SPL_points_coincide(left + order * dim, right + order * dim, dim)) return order - 1;
    return k - 2;
}

void SPL_bezier_knot_vector(SPL_knot_array* ka, const SPL_vertex_array* chain, int k, bool never_periodic)
{
    check_chain(chain, k, "SPL_bezier_knot_vector");
    const int dim = chain->dim;
    const int segments = chain->n_vertices / k;
    double* knots = new_doubles(static_cast<long long>(k) * (segments + 1));
    const bool periodic =
        !never_periodic &&
        SPL_points_coincide(chain->vertices, chain->vertices + static_cast<std::size_t>(chain->n_vertices - 1) * dim, dim);

    int count = 0;
    {
        temporary_frame frame;
        if (periodic) {
            append(knots, &count, NULL_DOUBLE, k - 1);
            append(knots, &count, 0.0, 1);
        } else {
            append(knots, &count, 0.0, k);
        }
        double x = 1.0;
        double w = 1.0;
        int last_corner = -1;
        for (int j = 1; j < segments; ++j) {
            double ratio = 1.0;
            const int h = SPL_joint_continuity(&ratio, chain, k, j);
            if (h == 0) last_corner = count;
            append(knots, &count, x, k - 1 - h);
            w = h > 0 ? w * ratio : 1.0;
            x += w;
        }
        if (!periodic) {
            append(knots, &count, x, k);
        } else {
            double closing_ratio = 1.0;
            int hc = SPL_joint_continuity(&closing_ratio, chain, k, 0);
            const double first = (count > k ? knots[k] : x) - knots[k - 1];
            const double last = closing_ratio * w;
            const double total = x;
            const bool speeds_differ = hc > 0 && !SPL_knots_equal(first, last, total);
            // Knot spacing can only match the speeds across the closing
            // joint by stretching the knots after the last corner. Without a
            // corner the closing joint becomes one, so that the spline still
            // traces every segment.
            if (speeds_differ && last_corner < 0) hc = 0;
            append(knots, &count, x, k - 1 - hc);
            if (speeds_differ && last_corner >= 0) {
                const double b = knots[last_corner];
                for (int i = last_corner; i < count; ++i) knots[i] = b + (knots[i] - b) * first / last;
            }
            append(knots, &count, NULL_DOUBLE, hc + 1);
            SPL_knot_array full{knots, count, true};
            SPL_fix_periodic_knots(&full, k);
        }
    }
    SPL_normalise_valid_range(knots, count, periodic, k);
    ka->knots = knots;
    ka->n_knots = count;
    ka->periodic = periodic;
}

void SPL_span_vertex_range(int* first, int* second, double t, int k, const double* knots, int n)
{
    const int c = SPL_find_span(t, k, knots, n);
    *first = c - k + 2;
    *second = c - k + 1;
}

void SPL_bezier_to_bspline(SPL_vertex_array* out_va, SPL_knot_array* out_ka, const SPL_vertex_array* chain,
                           int k, bool never_periodic)
{
    check_chain(chain, k, "SPL_bezier_to_bspline");
    SPL_knot_array ka;
    SPL_bezier_knot_vector(&ka, chain, k, never_periodic);
    DS_block_scope knots_block(ka.knots);
    const double* knots = ka.knots;
    const int n = ka.n_knots;
    const int nv = n - k;
    const int dim = chain->dim;
    const int segments = chain->n_vertices / k;
    double* vertices = new_doubles(static_cast<long long>(nv) * dim);
    DS_block_scope vertices_block(vertices);

    const int m = ka.periodic ? SPL_periodic_vertex_count(knots, n, k) : nv;
    const double start = knots[k - 1];
    const double period = knots[n - k] - start;
    double* derivatives = new_doubles(static_cast<long long>(k) * dim);
    DS_block_scope derivatives_block(derivatives);
    double* solution = new_doubles(static_cast<long long>(k) * dim);
    DS_block_scope solution_block(solution);

    double greville = 0.0;
    for (int i = 1; i < k; ++i) greville += knots[i];
    greville /= k - 1;
    for (int i = 0; i < m; ++i) {
        if (i > 0) greville += (knots[i + k - 1] - knots[i]) / (k - 1);
        double t = greville;
        const int periods = ka.periodic ? SPL_pull_knot_into_period(&t, start, period) : 0;
        int first = 0;
        int first_vertex = 0;
        SPL_span_vertex_range(&first, &first_vertex, t, k, knots, n);
        const int span = first + k - 2;
        first_vertex -= periods * m;
        const int row = i - first_vertex;
        if (row < 0 || row >= k) report_unsolved("Greville abscissa outside the span of its vertex");

        double* basis = BCU_span_basis(t, knots + first, k, k - 1);
        DS_block_scope basis_block(basis);
        // The segment of the span found, so that the derivatives and the
        // basis always describe the same piece, even where rounding puts t a
        // hair to one side of a knot.
        const int segment = std::clamp(segment_of_span(span, k, knots, n), 0, segments - 1);
        const double width = knots[span + 1] - knots[span];
        const double local = std::clamp((t - knots[span]) / width, 0.0, 1.0);
        BGE_bezier_eval(derivatives, local, segment_vertices(chain, k, segment), k, k - 1, dim, nullptr);
        BCU_scale_by_powers(derivatives + dim, 1.0 / width, dim, k - 1);
        if (!MAT_solve_linear_system(solution, basis, derivatives, k, dim))
            report_unsolved("singular span basis");
        std::memcpy(vertices + static_cast<std::size_t>(i) * dim, solution + static_cast<std::size_t>(row) * dim,
                    sizeof(double) * static_cast<std::size_t>(dim));
    }
    SPL_vertex_array result{vertices, nv, dim};
    if (ka.periodic) SPL_wrap_vertices(&result, m);

    out_ka->knots = static_cast<double*>(knots_block.release());
    out_ka->n_knots = n;
    out_ka->periodic = ka.periodic;
    out_va->vertices = static_cast<double*>(vertices_block.release());
    out_va->n_vertices = nv;
    out_va->dim = dim;
}
