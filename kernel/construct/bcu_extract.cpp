// Interval extraction of B-curve data: the piece of a curve over [t low,
// t high] as new "NURBS_CURVE" data with the same parameterisation, its
// ends clamped on request; a periodic curve may be cut over its seam. Also
// the Bezier control points of one span or of a sub-interval of a span.
//
// Invariants:
// - The input is only read. The piece is exactly the input restricted to
//   the interval: kept spans are copied, clamped ends are made by knot
//   insertion, which does not change the curve.
// - An interval is clamped into the range of a non-periodic curve and moved
//   by whole periods into that of a periodic one; an interval that stays
//   (or starts) reversed is refused: a warning and the sizes 1 and 1 when
//   sizing, a severe error when extracting.
// - Work data and insertion buffers taken here are given back on every
//   path, an unwinding report included; every array written is checked to
//   hold what is written.
#include "kernel/construct/bcu.h"
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "BCU";
constexpr const char* file_label = "BCU_EXTRACT";

void log_before_write(void* n)
{
    if (n != nullptr) DS_log_if_old(static_cast<node*>(n));
}

struct range {
    double start;
    double end;
};

range range_of(const NURBS_CURVE_s* c)
{
    const int k = c->degree + 1;
    const BGE_mult* m = c->knot_mult->mult;
    return {c->knots->knots[BGE_knot_index_from_start(k, c->n_knots, m)],
            c->knots->knots[BGE_knot_index_from_end(k, c->n_knots, m)]};
}

bool at(double a, double b) { return std::fabs(a - b) <= RES_angular(); }

// Frees curve data made here when the scope ends.
class owned_curve {
public:
    explicit owned_curve(NURBS_CURVE_s* c = nullptr) : curve_(c) {}
    ~owned_curve()
    {
        if (curve_ != nullptr) BGE_free_nurbs_curve(curve_);
    }
    owned_curve(const owned_curve&) = delete;
    owned_curve& operator=(const owned_curve&) = delete;
    void reset(NURBS_CURVE_s* c) { curve_ = c; }
    NURBS_CURVE_s* get() const { return curve_; }

private:
    NURBS_CURVE_s* curve_;
};

// A block of n doubles: on the stack up to `small` doubles, else workspace.
// Past what one block may hold there is none (null, size 0): an insertion
// given no block takes its own or refuses.
class insertion_buffer {
public:
    explicit insertion_buffer(long long n)
    {
        if (n > small) {
            data_ = BGE_work_block(block_, nullptr, 0, n);
            size_ = data_ != nullptr ? static_cast<int>(n) : 0;
        } else {
            size_ = static_cast<int>(n);
        }
    }
    insertion_buffer(const insertion_buffer&) = delete;
    insertion_buffer& operator=(const insertion_buffer&) = delete;
    double* data() { return data_; }
    int size() const { return size_; }

private:
    static constexpr int small = 73;
    double stack_[small] = {};
    DS_block_scope block_;
    double* data_ = stack_;
    int size_ = 0;
};

void require_room(const NURBS_CURVE_s* target, long long reals, int knots, const char* routine)
{
    if (DS_variable_length(target->bspline_vertices) < reals || DS_variable_length(target->knots) < knots ||
        DS_variable_length(target->knot_mult) < knots)
        ERR_report(module_name, file_label, routine, ERR_severe, 0, "answer data too small for the piece");
}

void drop_mult_sum(NURBS_CURVE_s* c)
{
    if (c->knot_mult_sum != nullptr) {
        DS_free(c->knot_mult_sum);
        c->knot_mult_sum = nullptr;
    }
}

int side_of_range(double t, double start, double end)
{
    if (t < start - RES_angular()) return -1;
    if (t > end + RES_angular()) return 1;
    return 0;
}

bool check_interval(int* side_low, int* side_high, bool* in_range, double* t_low, double* t_high,
                    const NURBS_CURVE_s* c)
{
    const range r = range_of(c);
    const double s = r.start;
    const double e = r.end;
    const double L = e - s;
    if (!c->periodic) {
        *side_low = side_of_range(*t_low, s, e);
        *side_high = side_of_range(*t_high, s, e);
    } else if ((*t_high - *t_low) - L > RES_angular()) {
        *t_low = s;
        *t_high = e;
        *side_low = 0;
        *side_high = 0;
    } else {
        double move = 0.0;
        if (*t_low > e)
            move = -std::floor((*t_low - s) / L) * L;
        else if (*t_low < s)
            move = (std::floor((s - *t_low) / L) + 1.0) * L;
        *t_low += move;
        *t_high += move;
        if (at(*t_low, e)) {
            *t_low = s;
            *t_high -= L;
        }
        *side_low = 0;
        *side_high = side_of_range(*t_high, s, e);
        if (*side_high == -1) *side_high = 0;
    }
    if (at(*t_low, s))
        *t_low = s;
    else if (at(*t_low, e))
        *t_low = e;
    if (at(*t_high, e))
        *t_high = e;
    else if (at(*t_high, s))
        *t_high = s;
    *in_range = *side_low == 0 && *side_high == 0;
    return *in_range || (c->periodic && *side_low == 0 && *side_high == 1);
}

// Checks the interval and, when it cannot be extracted, clamps the ends
// that leave the range and checks again. False when it still cannot be
// extracted or is reversed.
bool settle_interval(bool* in_range, double* t_low, double* t_high, const NURBS_CURVE_s* c)
{
    if (*t_high < *t_low - RES_angular()) return false;
    int side_low = 0;
    int side_high = 0;
    if (check_interval(&side_low, &side_high, in_range, t_low, t_high, c)) return true;
    const range r = range_of(c);
    if (side_low == -1) *t_low = r.start;
    if (side_high == 1) *t_high = r.end;
    if (*t_high < *t_low - RES_angular()) return false;
    return check_interval(&side_low, &side_high, in_range, t_low, t_high, c);
}

void extract_answer_size(int* n_vertices, int* n_knots, const NURBS_CURVE_s* c, double t_low, double t_high,
                         bool clamp)
{
    bool in_range = false;
    if (!settle_interval(&in_range, &t_low, &t_high, c)) {
        ERR_report(module_name, file_label, "extract_answer_size", ERR_warning, 0, "Interval is out of bounds");
        *n_vertices = 1;
        *n_knots = 1;
        return;
    }
    const range r = range_of(c);
    if (c->periodic && !in_range) {
        int va = 0, ka = 0, vb = 0, kb = 0;
        extract_answer_size(&va, &ka, c, t_low, r.end, true);
        extract_answer_size(&vb, &kb, c, r.start, r.start + t_high - r.end, true);
        *n_vertices = va + vb - 1;
        *n_knots = ka + kb - 3;
        return;
    }
    const int p = c->degree;
    const int nk = c->n_knots;
    const BGE_mult* m = c->knot_mult->mult;
    const double* u = c->knots->knots;
    const int f_low = BGE_span_of_parm(m, u, nk, p, c->n_vertices, t_low, c->periodic, true);
    const int f_high = BGE_span_of_parm(m, u, nk, p, c->n_vertices, t_high, c->periodic, false);
    *n_vertices = f_high - f_low + p + 1;

    const double tol = RES_angular();
    int above_low = 0;
    while (above_low < nk && u[above_low] <= t_low + tol) ++above_low;
    int from_high = 0;
    while (from_high < nk && u[from_high] < t_high - tol) ++from_high;
    const int inner = from_high - above_low;
    if (inner < 0)
        ERR_report(module_name, file_label, "extract_answer_size", ERR_warning, 0, "Negative number of knots| $d",
                   inner);
    if (clamp) {
        *n_knots = inner + 4;
        return;
    }
    int a = 0;
    for (int i = above_low - 1, sum = 0; i >= 0 && sum <= p; --i, ++a) sum += m[i];
    int b = 0;
    for (int i = from_high, sum = 0; i < nk && sum <= p; ++i, ++b) sum += m[i];
    *n_knots = inner + a + b;
}

// Copies into `target` the spans of `source` that [t_low, t_high] touches,
// widened to whole supports. The target may be the source.
int extract_knot_range(NURBS_CURVE_s* target, const NURBS_CURVE_s* source, double t_low, double t_high)
{
    const NURBS_CURVE_s from = *source;
    const int p = from.degree;
    const int d = from.vertex_dim;
    const BGE_mult* m = from.knot_mult->mult;
    const double* u = from.knots->knots;
    int i_low = 0;
    if (!BGE_locate_knot(&i_low, u, from.n_knots, t_low) && i_low > 0 && u[i_low] > t_low) --i_low;
    int i_high = 0;
    BGE_locate_knot(&i_high, u, from.n_knots, t_high);
    int first = 0, last = 0, n_vertices = 0, first_mult = 0, last_mult = 0;
    BGE_extract_init(m, p, i_low, i_high, &first, &last, &n_vertices, &first_mult, &last_mult);
    const int first_vertex = BGE_mult_sum(m, first) - first_mult;
    const int n_knots = last - first + 1;
    require_room(target, static_cast<long long>(n_vertices) * d, n_knots, "extract_knot_range");

    const range r = range_of(source);
    const bool whole = at(t_low, r.start) && at(t_high, r.end);
    log_before_write(target);
    log_before_write(target->bspline_vertices);
    log_before_write(target->knots);
    log_before_write(target->knot_mult);
    // Entries only move down, so copying upwards is safe in place.
    for (int i = 0; i < n_knots; ++i) {
        target->knots->knots[i] = u[first + i];
        target->knot_mult->mult[i] = m[first + i];
    }
    target->knot_mult->mult[0] = static_cast<BGE_mult>(first_mult);
    target->knot_mult->mult[n_knots - 1] = static_cast<BGE_mult>(last_mult);
    const double* v = from.bspline_vertices->vertices + static_cast<long long>(first_vertex) * d;
    double* out = target->bspline_vertices->vertices;
    for (long long i = 0; i < static_cast<long long>(n_vertices) * d; ++i) out[i] = v[i];
    target->degree = from.degree;
    target->vertex_dim = from.vertex_dim;
    target->rational = from.rational;
    target->curve_form = from.curve_form;
    target->n_vertices = static_cast<decltype(target->n_vertices)>(n_vertices);
    target->n_knots = static_cast<decltype(target->n_knots)>(n_knots);
    target->periodic = whole && from.periodic;
    target->closed = whole && from.closed;
    drop_mult_sum(target);
    target->knot_type = static_cast<decltype(target->knot_type)>(
        BGE_classify_knots(p, n_knots, target->knots->knots, target->knot_mult->mult));
    return 0;
}

// Copies the piece into the answer; the ends of non-periodic data that
// carry one outer knot before a knot of multiplicity p are folded into
// a knot of multiplicity p + 1.
void copy_answer(NURBS_CURVE_s* target, const NURBS_CURVE_s* source)
{
    const int p = source->degree;
    const int d = source->vertex_dim;
    const int nk = source->n_knots;
    const long long reals = static_cast<long long>(source->n_vertices) * d;
    require_room(target, reals, nk, "copy_answer");
    log_before_write(target);
    log_before_write(target->bspline_vertices);
    log_before_write(target->knots);
    log_before_write(target->knot_mult);
    const BGE_mult* m = source->knot_mult->mult;
    const double* u = source->knots->knots;
    int first = 0;
    int last = nk - 1;
    const bool fold = !source->periodic;
    if (fold && nk > 2 && m[0] == 1 && m[1] == p) first = 1;
    if (fold && last - 1 > first && m[last] == 1 && m[last - 1] == p) --last;
    for (int i = first; i <= last; ++i) {
        target->knots->knots[i - first] = u[i];
        target->knot_mult->mult[i - first] = m[i];
    }
    const int n_knots = last - first + 1;
    if (first == 1) target->knot_mult->mult[0] = static_cast<BGE_mult>(p + 1);
    if (last == nk - 2) target->knot_mult->mult[n_knots - 1] = static_cast<BGE_mult>(p + 1);
    for (long long i = 0; i < reals; ++i) target->bspline_vertices->vertices[i] = source->bspline_vertices->vertices[i];
    target->degree = source->degree;
    target->vertex_dim = source->vertex_dim;
    target->n_vertices = source->n_vertices;
    target->n_knots = static_cast<decltype(target->n_knots)>(n_knots);
    target->knot_type = source->knot_type;
    target->periodic = source->periodic;
    target->closed = source->closed;
    target->rational = source->rational;
    target->curve_form = source->curve_form;
    drop_mult_sum(target);
}

// Joins the clamped pieces before (a) and after (b) the seam into the
// answer; b's parameters move on to follow a's.
void join_at_seam(NURBS_CURVE_s* answer, const NURBS_CURVE_s* a, const NURBS_CURVE_s* b, bool whole_period)
{
    const int p = a->degree;
    const int d = a->vertex_dim;
    const int n_vertices = a->n_vertices + b->n_vertices - 1;
    const int a_knots = a->knot_mult->mult[a->n_knots - 1] == 1 ? a->n_knots - 1 : a->n_knots;
    const int b_from = b->knot_mult->mult[0] == 1 ? 2 : 1;
    const int n_knots = a_knots + b->n_knots - b_from;
    require_room(answer, static_cast<long long>(n_vertices) * d, n_knots, "join_at_seam");
    log_before_write(answer);
    log_before_write(answer->bspline_vertices);
    log_before_write(answer->knots);
    log_before_write(answer->knot_mult);
    const double move = range_of(a).end - range_of(b).start;
    for (int i = 0; i < a_knots; ++i) {
        answer->knots->knots[i] = a->knots->knots[i];
        answer->knot_mult->mult[i] = a->knot_mult->mult[i];
    }
    answer->knot_mult->mult[a_knots - 1] = static_cast<BGE_mult>(p);
    for (int i = b_from; i < b->n_knots; ++i) {
        answer->knots->knots[a_knots + i - b_from] = b->knots->knots[i] + move;
        answer->knot_mult->mult[a_knots + i - b_from] = b->knot_mult->mult[i];
    }
    const long long a_reals = static_cast<long long>(a->n_vertices) * d;
    double* out = answer->bspline_vertices->vertices;
    for (long long i = 0; i < a_reals; ++i) out[i] = a->bspline_vertices->vertices[i];
    for (long long i = d; i < static_cast<long long>(b->n_vertices) * d; ++i)
        out[a_reals + i - d] = b->bspline_vertices->vertices[i];
    answer->degree = a->degree;
    answer->vertex_dim = a->vertex_dim;
    answer->rational = a->rational;
    answer->n_vertices = static_cast<decltype(answer->n_vertices)>(n_vertices);
    answer->n_knots = static_cast<decltype(answer->n_knots)>(n_knots);
    answer->knot_type = BGE_knots_unclassified;
    answer->curve_form = 1;
    // A piece of exactly one period is the whole curve again: its ends meet.
    answer->periodic = whole_period;
    answer->closed = whole_period;
    drop_mult_sum(answer);
}

// How many insertions bring t to multiplicity p in the curve.
int insertions_to_degree(const NURBS_CURVE_s* c, double t, bool* is_knot)
{
    int i = 0;
    *is_knot = BGE_locate_knot(&i, c->knots->knots, c->n_knots, t);
    if (!*is_knot) return c->degree;
    const int need = c->degree - c->knot_mult->mult[i];
    return need > 0 ? need : 0;
}

// Passes of one-sided insertion at t, which need not be a knot: the local
// knot next to the span follows t after every pass.
void insert_at_span_end(double* rows, double* local, double t, int passes, int p, int dim, bool to_right)
{
    for (int i = 0; i < passes; ++i) {
        BGE_insert_knot(rows, local, t, 1, p, dim, to_right);
        local[to_right ? p : p - 1] = t;
    }
}

}  // namespace

void BCU_extract_size(int* n_reals, int* n_knots, const NURBS_CURVE_s* curve, double t_low, double t_high,
                      bool clamp)
{
    int n_vertices = 0;
    extract_answer_size(&n_vertices, n_knots, curve, t_low, t_high, clamp);
    *n_reals = n_vertices * curve->vertex_dim;
}

int BCU_extract_interval(NURBS_CURVE_s* answer, const NURBS_CURVE_s* source, double t_low, double t_high, bool clamp,
                         NURBS_CURVE_s* work, int work_reals, int work_knots)
{
    const interval asked{t_low, t_high};
    bool in_range = false;
    if (!settle_interval(&in_range, &t_low, &t_high, source))
        ERR_report(module_name, file_label, "BCU_extract_interval", ERR_severe, 0, " Bad t_int $i ", asked);

    const int p = source->degree;
    const int d = source->vertex_dim;
    const int needed_reals = d * (source->n_vertices + 2 * p);
    const int needed_knots = source->n_knots + 2;
    owned_curve own;
    if (work == nullptr || work_reals < needed_reals || work_knots < needed_knots) {
        own.reset(BGE_create_nurbs_curve(needed_reals, needed_knots));
        work = own.get();
        work_reals = needed_reals;
        work_knots = needed_knots;
    }

    const range r = range_of(source);
    if (source->periodic && !in_range) {
        const double b_high = r.start + t_high - r.end;
        const bool whole_period = at(t_high - t_low, r.end - r.start);
        int reals = 0, knots = 0;
        BCU_extract_size(&reals, &knots, source, t_low, r.end, true);
        owned_curve a(BGE_create_nurbs_curve(reals, knots));
        BCU_extract_size(&reals, &knots, source, r.start, b_high, true);
        owned_curve b(BGE_create_nurbs_curve(reals, knots));
        int status = BCU_extract_interval(a.get(), source, t_low, r.end, true, work, work_reals, work_knots);
        if (status == 0)
            status = BCU_extract_interval(b.get(), source, r.start, b_high, true, work, work_reals, work_knots);
        if (status == 1) {
            ERR_report(module_name, file_label, "BCU_extract_interval", ERR_warning, 0,
                       "Extraction fails at periodic seam");
            return 1;
        }
        if (status == 0) join_at_seam(answer, a.get(), b.get(), whole_period);
        return status;
    }

    if (t_high - t_low <= RES_angular()) return 1;

    extract_knot_range(work, source, t_low, t_high);
    int status = 0;
    if (clamp) {
        bool low_is_knot = false;
        bool high_is_knot = false;
        const int at_low = insertions_to_degree(work, t_low, &low_is_knot);
        int at_high = insertions_to_degree(work, t_high, &high_is_knot);
        if (work->periodic && low_is_knot && high_is_knot) at_high = 0;
        if (at_low > 0 || at_high > 0) {
            insertion_buffer buffer(BGE_insertion_work_size(p, d));
            if (at_low > 0) status = BCU_insert_knots(work, work, t_low, at_low, buffer.data(), buffer.size());
            if (status == 0 && at_high > 0)
                status = BCU_insert_knots(work, work, t_high, at_high, buffer.data(), buffer.size());
            if (status != 0) return status;
            extract_knot_range(work, work, t_low, t_high);
        }
    }
    if (answer != work) copy_answer(answer, work);
    return status;
}

void BCU_span_vertices(double* vertices, double* local_knots, double t, int n_vertices, const double* source_vertices,
                       int n_knots, const double* knots, const BGE_mult* mult, int degree, int vertex_dim,
                       bool periodic)
{
    int span = 0, left_mult = 0, right_mult = 0;
    BGE_is_bezier_span(&span, local_knots, &left_mult, &right_mult, mult, knots, n_knots, degree, n_vertices, t,
                       periodic, false);
    const double* from = source_vertices + static_cast<long long>(span) * vertex_dim;
    for (int i = 0; i < (degree + 1) * vertex_dim; ++i) vertices[i] = from[i];
}

int BCU_bezier_between(double* vertices, double* local_knots, const NURBS_CURVE_s* curve, double t_a, double t_b)
{
    const int p = curve->degree;
    const double* u = curve->knots->knots;
    int i_a = 0;
    int i_b = 0;
    const bool a_is_knot = BGE_locate_knot(&i_a, u, curve->n_knots, t_a);
    BGE_locate_knot(&i_b, u, curve->n_knots, t_b);
    if (!(i_a == i_b || (i_b == i_a + 1 && a_is_knot))) return 1;
    bool is_knot = false;
    const int at_a = insertions_to_degree(curve, t_a, &is_knot);
    const int at_b = insertions_to_degree(curve, t_b, &is_knot);
    BCU_span_vertices(vertices, local_knots, t_b, curve->n_vertices, curve->bspline_vertices->vertices, curve->n_knots,
                      u, curve->knot_mult->mult, p, curve->vertex_dim, curve->periodic);
    insert_at_span_end(vertices, local_knots, t_b, at_b, p, curve->vertex_dim, true);
    insert_at_span_end(vertices, local_knots, t_a, at_a, p, curve->vertex_dim, false);
    return 0;
}

int CNS_bezier_of_span(double* rows, double* local_knots, const NURBS_CURVE_s* curve, int k)
{
    const int p = curve->degree;
    const double* u = curve->knots->knots;
    const BGE_mult* m = curve->knot_mult->mult;
    BCU_span_vertices(rows, local_knots, u[k], curve->n_vertices, curve->bspline_vertices->vertices, curve->n_knots, u,
                      m, p, curve->vertex_dim, curve->periodic);
    const int right = p - m[k] > 0 ? p - m[k] : 0;
    const int left = p - m[k - 1] > 0 ? p - m[k - 1] : 0;
    insert_at_span_end(rows, local_knots, u[k], right, p, curve->vertex_dim, true);
    insert_at_span_end(rows, local_knots, u[k - 1], left, p, curve->vertex_dim, false);
    return 0;
}
