// Knot insertion into one direction of NURBS data: a value t inserted r
// times in one pass, over rows that are curve vertices or whole rows or
// columns of a surface mesh.
//
// Invariants:
// - After an insertion an interior knot has multiplicity at most p; only a
//   first or last distinct knot that is also the range end may reach p + 1.
// - The shape does not change: new rows are linear combinations of old
//   rows (homogeneous rows alike, nothing is divided by a weight).
// - Every target array is checked to hold the result before its first
//   write; the source is read whole first, so the target may be the source.
// - The expanded knot count stays the row count plus p + 1: an insertion at
//   a range end drops exactly the outer knots and the rows they carried.
// - A work block taken here is given back on every path; one past what a
//   block may hold is never taken, and a result whose counts would pass
//   their 16-bit fields is refused, both before the first write.
#include "kernel/maths/bge.h"

#include "kernel/base/err.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

// Knot and multiplicity scratch: on the stack when small.
class knot_scratch {
public:
    explicit knot_scratch(int n)
    {
        if (n <= small) {
            knots_ = small_knots_;
            mult_ = small_mult_;
        } else {
            const int bytes = n * static_cast<int>(sizeof(double) + sizeof(BGE_mult));
            block_ = BGE_alloc(bytes);
            knots_ = static_cast<double*>(block_);
            mult_ = reinterpret_cast<BGE_mult*>(knots_ + n);
        }
    }
    ~knot_scratch()
    {
        if (block_ != nullptr) BGE_free(block_);
    }
    knot_scratch(const knot_scratch&) = delete;
    knot_scratch& operator=(const knot_scratch&) = delete;
    double* knots() const { return knots_; }
    BGE_mult* mult() const { return mult_; }

private:
    static constexpr int small = 64;
    double small_knots_[small];
    BGE_mult small_mult_[small];
    void* block_ = nullptr;
    double* knots_ = nullptr;
    BGE_mult* mult_ = nullptr;
};

int row_width(const BGE_row_table& t) { return t.groups * t.dim; }

// Copies row `from` of `a` into the contiguous buffer `out`, and back.
void gather(double* out, const BGE_row_table& a, int from)
{
    const double* row = a.base + from * a.row_stride;
    for (int g = 0; g < a.groups; ++g, row += a.group_stride, out += a.dim)
        for (int c = 0; c < a.dim; ++c) out[c] = row[c];
}

void scatter(const BGE_row_table& a, int to, const double* in)
{
    double* row = a.base + to * a.row_stride;
    for (int g = 0; g < a.groups; ++g, row += a.group_stride, in += a.dim)
        for (int c = 0; c < a.dim; ++c) row[c] = in[c];
}

void copy_row(const BGE_row_table& to_table, int to, const BGE_row_table& from_table, int from)
{
    if (to_table.base == from_table.base && to == from) return;
    const double* src = from_table.base + from * from_table.row_stride;
    double* dst = to_table.base + to * to_table.row_stride;
    for (int g = 0; g < to_table.groups; ++g, src += from_table.group_stride, dst += to_table.group_stride)
        for (int c = 0; c < to_table.dim; ++c) dst[c] = src[c];
}

void report_short_target(const BGE_insertion& job)
{
    ERR_report(job.module, job.file, job.routine, ERR_severe, 0, "target data too small for the inserted knots");
}

}  // namespace

long long BGE_insertion_work_size(int degree, long long w)
{
    const long long p = degree;
    return 2 * p + (p + 1) * (p + 2) / 2 * w;
}

double* BGE_work_block(DS_block_scope& owner, double* given, long long given_size, long long needed)
{
    if (given != nullptr && given_size >= needed) return given;
    if (needed > BGE_most_block_doubles) return nullptr;
    auto* block = static_cast<double*>(BGE_alloc(static_cast<int>(std::max(needed, 1LL) * sizeof(double))));
    owner.reset(block);
    return block;
}

int BGE_insert_knots_in_direction(BGE_insertion* job, double t, int r, double* work, int work_size)
{
    const int p = job->degree;
    const int k = p + 1;
    const int nk = job->n_knots;
    const int nv = job->n_rows;
    const BGE_mult* m = job->mult;
    const double* u = job->knots;
    const double tol = RES_angular();

    // Where t goes, and the multiplicity limit there.
    int j = 0;
    const bool found = BGE_locate_knot(&j, u, nk, t);
    const int start = BGE_knot_index_from_start(k, nk, m);
    const int end = BGE_knot_index_from_end(k, nk, m);
    const bool at_start = found && j == start;
    const bool at_end = found && !at_start && j == end;
    const int limit = ((j == 0 && at_start) || (j == nk - 1 && at_end)) ? p + 1 : p;
    const int new_mult = found ? m[j] + r : r;
    if (r < 1 || new_mult > limit) {
        ERR_report(job->module, job->file, job->routine, ERR_warning, 0, "Illegal knot multiplicity");
        return 1;
    }

    const bool on_right = !(std::fabs(t - u[end]) <= tol);
    if (const int rejected = job->check_in_range(t, on_right, job->data)) return rejected;

    // The knots of the result, built aside: the periodic completion may
    // need room beyond the final count.
    const int room = nk + 2 * k + 4;
    knot_scratch scratch(room);
    double* K = scratch.knots();
    BGE_mult* M = scratch.mult();
    for (int i = 0; i < nk; ++i) {
        K[i] = u[i];
        M[i] = m[i];
    }
    int n_knots = nk;
    if (at_end) {
        int need = p + 1 - new_mult;
        int i = j;
        int last = p + 1;
        while (need > 0 && i + 1 < nk) {
            ++i;
            last = need;
            need -= M[i];
        }
        M[i] = static_cast<BGE_mult>(last);
        M[j] = static_cast<BGE_mult>(new_mult);
        n_knots = i + 1;
    } else if (at_start) {
        int need = p + 1 - new_mult;
        int i = j;
        int last = p + 1;
        while (need > 0 && i > 0) {
            --i;
            last = need;
            need -= M[i];
        }
        for (int q = i; q < nk; ++q) {
            K[q - i] = K[q];
            M[q - i] = M[q];
        }
        M[0] = static_cast<BGE_mult>(last);
        M[j - i] = static_cast<BGE_mult>(new_mult);
        n_knots = nk - i;
    } else if (found) {
        M[j] = static_cast<BGE_mult>(new_mult);
    } else {
        for (int q = nk - 1; q >= j; --q) {
            K[q + 1] = K[q];
            M[q + 1] = M[q];
        }
        K[j] = t;
        M[j] = static_cast<BGE_mult>(r);
        n_knots = nk + 1;
    }

    // A block past what may be taken, or a result whose counts pass their
    // 16-bit fields, is refused before anything is written.
    const int w = row_width(job->source);
    DS_block_scope owned;
    double* local = BGE_work_block(owned, work, work_size, BGE_insertion_work_size(p, w));
    if (local == nullptr) {
        ERR_report(job->module, job->file, job->routine, ERR_warning, 0, "knot insertion work block too large");
        return 1;
    }

    // The span of t: its first row and its 2p local knots.
    double* rows = local + 2 * p;
    int sp = 0;
    int left_mult = 0;
    int right_mult = 0;
    BGE_is_bezier_span(&sp, local, &left_mult, &right_mult, m, u, nk, p, nv, t, job->periodic, on_right);

    // Rows of the result. At a range end the outer rows go with the outer
    // knots: sp leading rows at the start, those after the span at the end.
    const int shift = (at_start || at_end) ? 0 : r;
    int n_rows = nv + shift;
    if (at_start) n_rows = nv - sp;
    if (at_end) n_rows = sp + p + 1;

    int step = 0;
    if (job->periodic) {
        bool in_last_period = false;
        BGE_periodic_step(&in_last_period, &step, M, n_knots, n_rows, sp, k);
        BGE_complete_periodic_knots(K, M, &n_knots, k);
    }
    if (n_rows > BGE_most_count || n_knots > BGE_most_count) {
        ERR_report(job->module, job->file, job->routine, ERR_warning, 0, "too many knots or vertices after insertion");
        return 1;
    }
    const int rows_written = std::max(nv + shift, n_rows);
    if (n_knots > job->target_knot_room || rows_written > job->target_rows) report_short_target(*job);

    // The new rows Q0 ... Q(p+r-1) of the span, from the source's rows.
    for (int i = 0; i <= p; ++i) gather(rows + i * w, job->source, sp + i);
    BGE_insert_knot_in_span(rows, w, p, local, t, r);
    auto Q = [rows, w](int i) { return rows + i * w; };

    const BGE_row_table& S = job->source;
    const BGE_row_table& T = job->target;
    if (at_start) {
        for (int i = sp + p; i < nv; ++i) copy_row(T, i - sp, S, i);
        for (int i = 0; i < p; ++i) scatter(T, i, Q(r + i));
    } else {
        for (int i = nv - 1; i >= sp + p && !at_end; --i) copy_row(T, i + shift, S, i);
        for (int i = 0; i <= sp; ++i) copy_row(T, i, S, i);
        if (at_end)
            for (int i = 1; i <= p; ++i) scatter(T, sp + i, Q(i));
        else
            for (int i = 1; i <= p + r - 1; ++i) scatter(T, sp + i, Q(i));
    }

    if (job->periodic) {
        // Rows dropped at an end are the wrapped copies of the other end.
        if (r > 1 && new_mult >= p) {
            const int delta = new_mult == p + 1 ? 1 : 0;
            if (at_start)
                for (int i = 1; i <= r - 1; ++i) scatter(T, nv - r + delta + i - 1, Q(i));
            else if (at_end)
                for (int i = p + 1; i <= p + r - 1; ++i) scatter(T, 1 - delta + i - p - 1, Q(i));
        }
        if (job->wrap == BGE_wrap_kind::by_count) {
            int c = std::min(sp + 1, n_rows - step);
            if (at_start) c = 0;
            if (at_end) c = n_rows - step;
            for (int i = 0; i < c; ++i) copy_row(T, i, T, i + step);
            for (int i = c + step; i < n_rows; ++i) copy_row(T, i, T, i - step);
        } else {
            bool back = sp + 1 >= n_rows - step;
            if (at_start) back = false;
            if (at_end) back = true;
            if (back)
                for (int i = 0; i < n_rows - step; ++i) copy_row(T, i, T, i + step);
            else
                for (int i = step; i < n_rows; ++i) copy_row(T, i, T, i - step);
        }
    }

    for (int i = 0; i < n_knots; ++i) {
        job->target_knots[i] = K[i];
        job->target_mult[i] = M[i];
    }
    job->new_n_knots = n_knots;
    job->new_n_rows = n_rows;
    job->knot_type = BGE_classify_knots(p, n_knots, K, M);
    return 0;
}
