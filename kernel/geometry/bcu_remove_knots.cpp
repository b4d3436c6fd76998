// Knot removal from a B-spline curve within a tolerance.
//
// Each interior knot is tried in turn, each as often as it will go. A copy
// is removed when the new control vertices computed from the left and from
// the right of the knot agree within the tolerance. Vertices are only
// marked while knots are removed; the arrays are compacted at the end.
//
// Invariants: the number of unmarked vertices and the sum of the
// multiplicities always differ by degree + 1; a refused removal changes
// nothing; the pass buffers and the marks live on the stack up to 20
// entries and in work memory beyond, released on every way out, an unwind
// included.
#include "kernel/geometry/bcu.h"

#include <algorithm>

namespace {

// Stack room for small curves: a rational cubic in three dimensions needs
// (3 + 2) x 4 = 20 doubles a pass buffer.
constexpr int stack_doubles = 20;
constexpr int stack_marks = 20;

// Work memory of n_bytes (none for 0), released when the scope ends.
class work_block {
public:
    explicit work_block(int n_bytes) : block_(n_bytes > 0 ? BGE_alloc(n_bytes) : nullptr) {}
    ~work_block()
    {
        if (block_ != nullptr) BGE_free(block_);
    }
    work_block(const work_block&) = delete;
    work_block& operator=(const work_block&) = delete;
    void* get() const { return block_; }

private:
    void* block_;
};

// Whether the arrays describe a B-spline curve the removal can work on.
bool sound_curve(const double* knots, const BGE_mult* mult, int n_vertices, int n_knots, int degree, int vertex_dim)
{
    if (degree < 1 || vertex_dim < 1 || n_knots < 2 || n_vertices < degree + 1) return false;
    long long sum = 0;
    for (int i = 0; i < n_knots; ++i) {
        if (mult[i] < 0 || mult[i] > degree + 1) return false;
        if (i > 0 && !(knots[i] > knots[i - 1])) return false;
        sum += mult[i];
    }
    return sum == static_cast<long long>(n_vertices) + degree + 1;
}

double squared_distance(const double* a, const double* b, int dim)
{
    double sum = 0.0;
    for (int j = 0; j < dim; ++j) sum += (a[j] - b[j]) * (a[j] - b[j]);
    return sum;
}

double* row_of(double* vertices, int row, int dim) { return vertices + static_cast<std::ptrdiff_t>(row) * dim; }

// The test and commit when degree minus multiplicity is odd: the two passes
// meet at one new vertex, which becomes their mean.
unsigned char BCU__accept_odd_removal(double* vertices, unsigned char* marks, BGE_mult* mult, const double* forward,
                                      const double* backward, int forward_end, int backward_end, int knot_index,
                                      int dim, double tolerance)
{
    if (squared_distance(forward, backward, dim) > tolerance * tolerance) return 0;
    const int removed = BGE__live_row(marks, forward_end);
    double* kept = row_of(vertices, BGE__live_row(marks, backward_end), dim);
    marks[removed] = 1;
    for (int j = 0; j < dim; ++j) kept[j] = 0.5 * (forward[j] + backward[j]);
    --mult[knot_index];
    return 1;
}

unsigned char BCU__remove_knot_once(double* vertices, unsigned char* marks, BGE_mult* mult, double* forward,
                                    double* backward, int knot_index, const double* knots, int p, int dim,
                                    double tolerance)
{
    const int s = mult[knot_index];
    const double u = knots[knot_index];
    const int r = BGE_mult_sum(mult, knot_index) - 1;
    const int first = r - p;
    const int last = r - s;
    const int h = (p - s) / 2;
    const int middle = first + h;
    int count = 0;
    // A pass that cannot be walked leaves its rows unwritten: no removal.
    if (BCU__removal_pass(&count, forward, first, middle, vertices, marks, u, knots, mult, p + 1, dim, 0) < 0 ||
        BCU__removal_pass(&count, backward, last, last - h, vertices, marks, u, knots, mult, p + 1, dim, 1) < 0)
        return 0;
    const double* a_h = forward + static_cast<std::ptrdiff_t>(h) * dim;
    const double* b_h = backward + static_cast<std::ptrdiff_t>(h) * dim;
    const unsigned char accepted =
        (p - s) % 2 == 1
            ? BCU__accept_odd_removal(vertices, marks, mult, a_h + dim, b_h + dim, middle, middle + 1, knot_index,
                                      dim, tolerance)
            : static_cast<unsigned char>(BCU__accept_even_removal(vertices, marks, mult, a_h, b_h, middle,
                                                                  knot_index, dim, tolerance));
    if (accepted == 0) return 0;
    // The other new vertices, at live positions counted after the mark.
    for (int j = first; j < middle; ++j) {
        const double* a = forward + static_cast<std::ptrdiff_t>(j - first + 1) * dim;
        std::copy(a, a + dim, row_of(vertices, BGE__live_row(marks, j), dim));
    }
    for (int j = middle + 1; j <= last - 1; ++j) {
        const double* b = backward + static_cast<std::ptrdiff_t>(last - j) * dim;
        std::copy(b, b + dim, row_of(vertices, BGE__live_row(marks, j), dim));
    }
    return 1;
}

}  // namespace

bool BCU_remove_knots(int* new_n_vertices, int* new_n_knots, double* vertices, double* knots, BGE_mult* mult,
                      int n_vertices, int n_knots, int degree, int vertex_dim, double tolerance)
{
    *new_n_vertices = n_vertices;
    *new_n_knots = n_knots;
    const int p = degree;
    // The arrays are copies of file data: refuse what is not a curve.
    if (!sound_curve(knots, mult, n_vertices, n_knots, p, vertex_dim)) return false;
    const int lo = BGE_knot_index_from_start(p + 1, n_knots, mult) + 1;
    const int hi = BGE_knot_index_from_end(p + 1, n_knots, mult);
    if (lo >= hi) return false;

    const int pass_doubles = (p + 2) * vertex_dim;
    double forward_stack[stack_doubles];
    double backward_stack[stack_doubles];
    unsigned char marks_stack[stack_marks];
    const bool passes_on_stack = pass_doubles <= stack_doubles;
    const bool marks_on_stack = n_vertices <= stack_marks;
    const int pass_bytes = passes_on_stack ? 0 : pass_doubles * static_cast<int>(sizeof(double));
    work_block forward_work(pass_bytes), backward_work(pass_bytes), marks_work(marks_on_stack ? 0 : n_vertices);
    double* forward = passes_on_stack ? forward_stack : static_cast<double*>(forward_work.get());
    double* backward = passes_on_stack ? backward_stack : static_cast<double*>(backward_work.get());
    unsigned char* marks = marks_on_stack ? marks_stack : static_cast<unsigned char*>(marks_work.get());
    std::fill(marks, marks + n_vertices, static_cast<unsigned char>(0));

    bool removed = false;
    for (int i = lo; i < hi; ++i) {
        // A multiplicity above the degree cannot be lowered this way.
        while (mult[i] > 0 && mult[i] <= p &&
               BCU__remove_knot_once(vertices, marks, mult, forward, backward, i, knots, p, vertex_dim, tolerance) ==
                   1)
            removed = true;
    }
    if (!removed) return false;

    int kept = 0;
    for (int row = 0; row < n_vertices; ++row) {
        if (marks[row] != 0) continue;
        if (row != kept)
            std::copy(row_of(vertices, row, vertex_dim), row_of(vertices, row + 1, vertex_dim),
                      row_of(vertices, kept, vertex_dim));
        ++kept;
    }
    int distinct = 0;
    for (int i = 0; i < n_knots; ++i) {
        if (mult[i] <= 0) continue;
        knots[distinct] = knots[i];
        mult[distinct] = mult[i];
        ++distinct;
    }
    *new_n_vertices = kept;
    *new_n_knots = distinct;
    return true;
}
