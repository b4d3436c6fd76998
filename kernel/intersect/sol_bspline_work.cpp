// B-spline pieces: mutable work copies of B-spline curves and functions for
// the clipping solvers. A piece is set up over a caller's vertex array or
// copied into a block of its own, shrinks by cuts and restrictions, may be
// joined to another piece, and is freed.
//
// Invariants:
// - the vertex count is that of the knot record, and each vertex parameter
//   is the Greville abscissa of its vertex for the piece's current knots
//   (insertion blends the parameters with the weights of the vertices);
// - a cut keeps one side in place: for the side after the cut only the start
//   of the arrays moves; the dropped side is copied out or forgotten;
// - a piece owns at most one block (`storage`); a piece over a caller's
//   arrays must not outlive them;
// - a cut without a new piece allocates nothing for up to 24 insertions.
#include "kernel/intersect/sol.h"

#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int current_frame = 2;
// Insertions whose work arrays live on the stack.
constexpr int local_insertions = 24;
// Doubles per vertex on the stack: three coordinates, the weight and the
// parameter.
constexpr int local_row = 5;

double* new_block(int n_doubles)
{
    return static_cast<double*>(
        DS_alloc(static_cast<int>(sizeof(double)) * std::max(n_doubles, 1), current_frame, nullptr));
}

// The piece's fields but its arrays, for a side cut off it.
SOL_bspline_piece kind_of(const SOL_bspline_piece& piece)
{
    SOL_bspline_piece cut_off = piece;
    cut_off.storage = nullptr;
    cut_off.knots = BGE_knots{};
    cut_off.vertex_parameters = nullptr;
    cut_off.vertices = nullptr;
    cut_off.vertex_count = 0;
    return cut_off;
}

// Copies `count` vertices and parameters of `piece` from `first` into the
// block of `cut_off`, at vertex `at`.
void copy_vertices(SOL_bspline_piece* cut_off, int at, const SOL_bspline_piece& piece, int first, int count)
{
    if (count <= 0) return;
    std::memcpy(cut_off->vertices + at * piece.stride, piece.vertices + first * piece.stride,
                sizeof(double) * count * piece.stride);
    std::memcpy(cut_off->vertex_parameters + at, piece.vertex_parameters + first, sizeof(double) * count);
}

// Gives `cut_off` one owned block for `count` vertices of `stride` doubles and
// their parameters.
void take_block(SOL_bspline_piece* cut_off, int count, int stride)
{
    cut_off->storage = new_block(count * (stride + 1));
    cut_off->vertices = cut_off->storage;
    cut_off->vertex_parameters = cut_off->storage + count * stride;
    cut_off->vertex_count = count;
}

int mult_sum_to(const BGE_knots& k, int index)
{
    int sum = 0;
    for (int i = 0; i <= index; ++i) sum += k.mults[i];
    return sum;
}

const BGE_knots emptied_knots{nullptr, nullptr, NULL_INT, NULL_INT, nullptr, nullptr, BGE_end_emptied,
                              BGE_end_emptied};

}  // namespace

void SOL_bspline_piece_init(SOL_bspline_piece* piece, double* parameter_buffer, bool rational, int dimension,
                            int degree, int knot_count, const double* knots, const BGE_mult* multiplicities,
                            int vertex_count, double* vertices, bool periodic, double scale, bool user_flag)
{
    *piece = SOL_bspline_piece{};
    if (multiplicities != nullptr)
        BGE_knots_init(&piece->knots, degree, knot_count, knots, multiplicities, periodic);
    else
        BGE_knots_from_full(&piece->knots, degree, knot_count, knots, periodic);
    piece->rational = rational;
    piece->dimension = dimension;
    piece->stride = dimension + (rational ? 1 : 0);
    piece->vertex_count = vertex_count;
    piece->vertices = vertices;
    if (parameter_buffer != nullptr) {
        piece->vertex_parameters = parameter_buffer;
    } else {
        piece->storage = new_block(vertex_count);
        piece->vertex_parameters = piece->storage;
    }
    BGE_knots_greville(piece->vertex_parameters, &piece->knots, vertex_count);
    piece->scale = scale;
    piece->scale_squared = scale * scale;
    piece->user_flag = user_flag;
    piece->work_flag = false;

    const int start_code = piece->knots.start_code;
    const int end_code = piece->knots.end_code;
    const int last = BGE_knots_last_index(&piece->knots);
    if (piece->knots.mults[last] <= degree) {
        SOL_bspline_piece_split(nullptr, piece, NULL_DOUBLE, last, 1);
        piece->knots.end_code = end_code;
    }
    const int first = BGE_knots_first_index(&piece->knots);
    if (piece->knots.mults[first] <= degree) {
        SOL_bspline_piece_split(nullptr, piece, NULL_DOUBLE, first, 0);
        piece->knots.start_code = start_code;
    }
}

void SOL_bspline_piece_free(SOL_bspline_piece* piece)
{
    BGE_knots_free(&piece->knots);
    if (piece->storage != nullptr) DS_free(piece->storage);
    *piece = SOL_bspline_piece{};
    piece->knots = emptied_knots;
    piece->dimension = NULL_INT;
    piece->stride = NULL_INT;
    piece->vertex_count = NULL_INT;
    piece->scale = NULL_DOUBLE;
    piece->scale_squared = NULL_DOUBLE;
}

void SOL_bspline_piece_copy(SOL_bspline_piece* to, const SOL_bspline_piece* from)
{
    SOL_bspline_piece copy = kind_of(*from);
    BGE_knots_copy(&copy.knots, &from->knots);
    take_block(&copy, from->vertex_count, from->stride);
    copy_vertices(&copy, 0, *from, 0, from->vertex_count);
    *to = copy;
}

void SOL_bspline_piece_split(SOL_bspline_piece* new_piece, SOL_bspline_piece* piece, double x, int knot_index,
                             int side)
{
    BGE_knots& k = piece->knots;
    const int d = k.degree;
    const int stride = piece->stride;

    // A value on a knot is a cut at that knot: inserting it again would
    // leave a knot of more than degree + 1 copies.
    int span = knot_index;  // the distinct knot starting the span cut
    if (x != NULL_DOUBLE) {
        span = BGE_knots_locate_span(&k, false, x);
        if (RES_equal_relative(x, k.knots[span])) {
            x = NULL_DOUBLE;
        } else if (span + 1 < k.n_knots && RES_equal_relative(x, k.knots[span + 1])) {
            x = NULL_DOUBLE;
            ++span;
        }
    }
    const bool at_knot = x == NULL_DOUBLE;
    const double u = at_knot ? k.knots[span] : x;
    const int m = at_knot ? k.mults[span] : 0;
    const int last_copy = mult_sum_to(k, span) - 1;  // expanded index of the span's start
    // Vertices last_copy - d ... last_copy - m enter the insertion;
    // each side keeps one edge of the triangle in their place.
    const int first_slot = last_copy - d;
    const int n_rows = std::max(0, d - m + 1);
    const int r = std::max(0, n_rows - 1);
    const int row = stride + 1;  // a vertex and its parameter

    SOL_work_array<2 * local_insertions> knot_work(d + r);
    SOL_work_array<3 * (local_insertions + 1) * local_row> row_work(3 * n_rows * row);
    double* t = knot_work.get();           // t[q] = expanded knot last_copy - d + 1 + q
    double* rows = row_work.get();         // the triangle's current level
    double* left = rows + n_rows * row;    // its left edge, level by level
    double* right = left + n_rows * row;   // its right edge, level by level
    if (n_rows > 0) {
        double reversed[2 * local_insertions];
        double* before = d <= 2 * local_insertions ? reversed : new_block(d);
        BGE_knots_expand_reversed(before, &k, span, d);
        for (int q = 0; q < d; ++q) t[q] = before[d - 1 - q];
        if (before != reversed) DS_free(before);
        BGE_knots_expand(t + d, &k, span + 1, r);
        for (int i = 0; i < n_rows; ++i) {
            std::memcpy(rows + i * row, piece->vertices + (first_slot + i) * stride, sizeof(double) * stride);
            rows[i * row + stride] = piece->vertex_parameters[first_slot + i];
        }
        std::memcpy(left, rows, sizeof(double) * row);
        std::memcpy(right, rows + (n_rows - 1) * row, sizeof(double) * row);
        for (int j = 1; j <= r; ++j) {
            for (int i = 0; i + j < n_rows; ++i) {
                const double lo = t[j + i - 1];
                const double hi = t[d + i];
                const double to_lo = u - lo;
                const double to_hi = hi - u;
                // The larger share is divided out, the other is its
                // complement, so that the two weights add up to 1 exactly.
                double a = 0.0;  // weight of the right row
                if (to_lo >= to_hi)
                    a = to_lo / (hi - lo);
                else
                    a = 1.0 - to_hi / (hi - lo);
                const double b = to_lo >= to_hi ? 1.0 - a : to_hi / (hi - lo);
                double* p = rows + i * row;
                const double* q = p + row;
                for (int c = 0; c < row; ++c) p[c] = b * p[c] + a * q[c];
            }
            std::memcpy(left + j * row, rows, sizeof(double) * row);
            std::memcpy(right + j * row, rows + (n_rows - 1 - j) * row, sizeof(double) * row);
        }
    }
    auto put_row = [&](double* vertex, double* parameter, const double* from) {
        std::memcpy(vertex, from, sizeof(double) * stride);
        *parameter = from[stride];
    };

    const int n = piece->vertex_count;
    if (side == 0) {
        // The side before: vertices 0 ... first_slot - 1, then the left edge.
        if (new_piece != nullptr) {
            SOL_bspline_piece cut_off = kind_of(*piece);
            take_block(&cut_off, std::max(0, first_slot) + n_rows, stride);
            copy_vertices(&cut_off, 0, *piece, 0, first_slot);
            for (int i = 0; i < n_rows; ++i)
                put_row(cut_off.vertices + (first_slot + i) * stride, cut_off.vertex_parameters + first_slot + i,
                        left + i * row);
            BGE_knots_split(&cut_off.knots, &k, x, span, false);
            *new_piece = cut_off;
        } else {
            BGE_knots_clamp_at(&k, x, span, false);
        }
        // The side after: the right edge from the cut outwards, in place.
        for (int i = 0; i < n_rows; ++i)
            put_row(piece->vertices + (first_slot + i) * stride, piece->vertex_parameters + first_slot + i,
                    right + (n_rows - 1 - i) * row);
        piece->vertices += first_slot * stride;
        piece->vertex_parameters += first_slot;
    } else {
        // The side after: the right edge from the cut, then the old tail.
        const int tail = last_copy - m + 1;
        if (new_piece != nullptr) {
            SOL_bspline_piece cut_off = kind_of(*piece);
            take_block(&cut_off, n_rows + (n - tail), stride);
            for (int i = 0; i < n_rows; ++i)
                put_row(cut_off.vertices + i * stride, cut_off.vertex_parameters + i, right + (n_rows - 1 - i) * row);
            copy_vertices(&cut_off, n_rows, *piece, tail, n - tail);
            BGE_knots_split(&cut_off.knots, &k, x, at_knot ? span : span + 1, true);
            *new_piece = cut_off;
        } else {
            BGE_knots_clamp_at(&k, x, at_knot ? span : span + 1, true);
        }
        for (int i = 0; i < n_rows; ++i)
            put_row(piece->vertices + (first_slot + i) * stride, piece->vertex_parameters + first_slot + i,
                    left + i * row);
    }
    piece->vertex_count = BGE_knots_vertex_count(&k);
    if (new_piece != nullptr) new_piece->vertex_count = BGE_knots_vertex_count(&new_piece->knots);
}

void SOL_bspline_piece_clamp_ends(SOL_bspline_piece* piece)
{
    SOL_bspline_piece_split(nullptr, piece, NULL_DOUBLE, BGE_knots_last_index(&piece->knots), 1);
    SOL_bspline_piece_split(nullptr, piece, NULL_DOUBLE, BGE_knots_first_index(&piece->knots), 0);
}

bool SOL_bspline_piece_restrict(SOL_bspline_piece* piece, int code, interval range)
{
    if (code == BGE_clip_start || code == BGE_clip_both) {
        int index = 0;
        double x = 0.0;
        BGE_knots_trim_cut(&index, &x, &piece->knots, range.low, 0);
        SOL_bspline_piece_split(nullptr, piece, x, index, 0);
    }
    if (code == BGE_clip_end || code == BGE_clip_both) {
        int index = 0;
        double x = 0.0;
        BGE_knots_trim_cut(&index, &x, &piece->knots, range.high, 1);
        SOL_bspline_piece_split(nullptr, piece, x, index, 1);
    }
    return code == BGE_clip_start || code == BGE_clip_end || code == BGE_clip_both;
}

void SOL_bspline_piece_project(double* values, const SOL_bspline_piece* piece, const vector& direction)
{
    const double axis[3] = {direction.x, direction.y, direction.z};
    const int dims = std::min(piece->dimension, 3);
    for (int i = 0; i < piece->vertex_count; ++i) {
        const double* v = piece->vertices + i * piece->stride;
        double sum = 0.0;
        for (int c = 0; c < dims; ++c) sum += v[c] * axis[c];
        values[i] = sum;
    }
}

int SOL_bspline_piece_clip_to_slabs(interval* range, double* buffer, const SOL_bspline_piece* piece,
                                    const vector* direction_1, const vector* direction_2, interval band_1,
                                    interval band_2)
{
    if (direction_1 == nullptr) {
        BGE_knots_interval(range, &piece->knots);
        return BGE_clip_none;
    }
    if (piece->rational) {
        double largest = 0.0;
        for (int i = 0; i < piece->vertex_count; ++i)
            largest = std::max(largest, piece->vertices[i * piece->stride + piece->stride - 1]);
        for (interval* band : {&band_1, &band_2}) {
            band->low *= largest;
            band->high *= largest;
            if (band->low > band->high) std::swap(band->low, band->high);
        }
    }
    const int degree = piece->knots.degree;
    bool ok = true;
    SOL_bspline_piece_project(buffer, piece, *direction_1);
    interval first{};
    const int code_1 = BGE_clip_to_band(&first, &ok, degree, piece->vertex_count, piece->vertex_parameters, buffer,
                                        band_1.low, band_1.high);
    if (code_1 == BGE_clip_empty || direction_2 == nullptr) {
        *range = first;
        return code_1;
    }
    SOL_bspline_piece_project(buffer, piece, *direction_2);
    interval second{};
    const int code_2 = BGE_clip_to_band(&second, &ok, degree, piece->vertex_count, piece->vertex_parameters, buffer,
                                        band_2.low, band_2.high);
    // The clips overlap within the fixed rounding tolerance, in parameter
    // units.
    const double tolerance = RES_relative;
    if (code_2 == BGE_clip_empty || second.low > first.high + tolerance || first.low - tolerance > second.high) {
        *range = null_interval;
        return BGE_clip_empty;
    }
    *range = {std::max(first.low, second.low), std::min(first.high, second.high)};
    if (range->low > range->high) range->high = range->low;
    int code = 0;
    if (code_1 == BGE_clip_start || code_1 == BGE_clip_both || code_2 == BGE_clip_start || code_2 == BGE_clip_both)
        code |= BGE_clip_start;
    if (code_1 == BGE_clip_end || code_1 == BGE_clip_both || code_2 == BGE_clip_end || code_2 == BGE_clip_both)
        code |= BGE_clip_end;
    return code;
}

void SOL_bspline_piece_join(SOL_bspline_piece* result, SOL_bspline_piece* first, SOL_bspline_piece* second)
{
    const int stride = first->stride;
    const int n_first = first->vertex_count;
    const int n_second = second->vertex_count - 1;
    double* block = new_block((n_first + n_second) * (stride + 1));
    double* vertices = block;
    double* parameters = block + (n_first + n_second) * stride;
    std::memcpy(vertices, first->vertices, sizeof(double) * n_first * stride);
    std::memcpy(parameters, first->vertex_parameters, sizeof(double) * n_first);
    std::memcpy(vertices + n_first * stride, second->vertices + stride, sizeof(double) * n_second * stride);
    std::memcpy(parameters + n_first, second->vertex_parameters + 1, sizeof(double) * n_second);
    BGE_knots joined{};
    BGE_knots_join(&joined, &first->knots, &second->knots);
    for (SOL_bspline_piece* input : {first, second}) {
        if (input->storage != nullptr) DS_free(input->storage);
        input->storage = nullptr;
        input->vertices = nullptr;
        input->vertex_parameters = nullptr;
        input->vertex_count = NULL_INT;
    }
    result->storage = block;
    result->knots = joined;
    result->vertices = vertices;
    result->vertex_parameters = parameters;
    result->vertex_count = n_first + n_second;
}

void SOL_bspline_piece_append(SOL_bspline_piece* result, SOL_bspline_piece* first, SOL_bspline_piece* second)
{
    interval first_range{};
    interval second_range{};
    BGE_knots_interval(&first_range, &first->knots);
    BGE_knots_interval(&second_range, &second->knots);
    const double shift = first_range.high - second_range.low;
    BGE_knots_shift(&second->knots, shift);
    for (int i = 0; i < second->vertex_count; ++i) second->vertex_parameters[i] += shift;
    SOL_bspline_piece_join(result, first, second);
}

#include "kernel/base/err.h"
