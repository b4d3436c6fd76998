// Degree raising of B-surface data, and the Bezier end conditions and
// Bezier form it relies on. Each routine works on one parameter direction of
// "NURBS_SURF" data (the two-direction forms run u, then v) and never
// changes the surface the data describes.
//
// Invariants:
// - a routine that changes nothing hands back its input record (the knot
//   type of the direction aside, which is reclassified); otherwise it writes
//   the caller's work or output record, whose vertex and knot arrays must
//   hold the result (a record too small is a severe error, never an
//   overrun);
// - permanent records are logged before their first write (`DS_log_if_old`);
// - the only allocations are a workspace of doubles, when the caller's is
//   missing or short, and a row table of more than 100 entries; both are
//   given back on every way out, an unwind included;
// - raising by a writes, in the raised direction, n + a (k - 1) vertex rows
//   over the same k distinct knots, every multiplicity raised by a, where n
//   and k are the counts after the Bezier end conditions.
#include "kernel/construct/bsu.h"

#include "kernel/base/err.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

constexpr const char* module_name = "BSU";
constexpr const char* file_label = "BSU_RAISE_DEGREE";
constexpr int stack_row_table = 100;

node* as_node(void* p) { return static_cast<node*>(p); }

// The fields of one parameter direction of the data.
struct direction {
    bool in_u;

    int degree(const NURBS_SURF_s* s) const { return in_u ? s->u_degree : s->v_degree; }
    int n_vertices(const NURBS_SURF_s* s) const { return in_u ? s->n_u_vertices : s->n_v_vertices; }
    // The vertex count of the other direction.
    int across(const NURBS_SURF_s* s) const { return in_u ? s->n_v_vertices : s->n_u_vertices; }
    int n_knots(const NURBS_SURF_s* s) const { return in_u ? s->n_u_knots : s->n_v_knots; }
    bool periodic(const NURBS_SURF_s* s) const { return in_u ? s->u_periodic : s->v_periodic; }
    KNOT_SET_s* knot_set(const NURBS_SURF_s* s) const { return in_u ? s->u_knots : s->v_knots; }
    KNOT_MULT_s* mult_set(const NURBS_SURF_s* s) const { return in_u ? s->u_knot_mult : s->v_knot_mult; }
    double* knots(const NURBS_SURF_s* s) const { return knot_set(s)->knots; }
    BGE_mult* mult(const NURBS_SURF_s* s) const { return mult_set(s)->mult; }
    void set_knot_type(NURBS_SURF_s* s, int type) const
    {
        if (in_u) s->u_knot_type = static_cast<decltype(s->u_knot_type)>(type);
        else s->v_knot_type = static_cast<decltype(s->v_knot_type)>(type);
    }
    int classify(const NURBS_SURF_s* s) const { return BGE_classify_knots(degree(s), n_knots(s), knots(s), mult(s)); }
};

void log_record(NURBS_SURF_s* s)
{
    for (void* n : {static_cast<void*>(s), static_cast<void*>(s->bspline_vertices), static_cast<void*>(s->u_knots),
                    static_cast<void*>(s->u_knot_mult), static_cast<void*>(s->v_knots),
                    static_cast<void*>(s->v_knot_mult)})
        if (n != nullptr) DS_log_if_old(as_node(n));
}

[[noreturn]] void record_too_small(const char* routine)
{
    ERR_report(module_name, file_label, routine, ERR_severe, 0, "Target record too small for the result");
    std::abort();  // not reached: a severe report unwinds
}

// The caller's workspace when it holds `needed` doubles, else a block of
// its own, given back when the scope ends.
class work_doubles {
public:
    work_doubles(double* given, int length, long long needed, const char* routine)
    {
        if (given != nullptr && length >= needed) {
            data_ = given;
            length_ = length;
            return;
        }
        if (needed > INT_MAX / static_cast<long long>(sizeof(double)))
            ERR_report(module_name, file_label, routine, ERR_severe, 0, "Workspace of $d doubles too large",
                       static_cast<int>(std::min<long long>(needed, INT_MAX)));
        length_ = static_cast<int>(std::max<long long>(needed, 1));
        data_ = static_cast<double*>(BGE_alloc(length_ * static_cast<int>(sizeof(double))));
        owned_ = true;
    }
    ~work_doubles()
    {
        if (owned_) BGE_free(data_);
    }
    work_doubles(const work_doubles&) = delete;
    work_doubles& operator=(const work_doubles&) = delete;
    double* data() const { return data_; }
    int length() const { return length_; }

private:
    double* data_ = nullptr;
    int length_ = 0;
    bool owned_ = false;
};

// The doubles one direction's knot insertions and Bezier end conditions
// need: a row of the other direction for every point of the de Boor
// triangle, and the local knots.
long long end_condition_doubles(const NURBS_SURF_s* s, const direction& dir)
{
    const long long p = dir.degree(s);
    return static_cast<long long>(dir.across(s)) * s->vertex_dim * (p + 2) * (p + 1) / 2 + 2 * p;
}

// Copies into `work` all of `input` but the knots of the direction: flags,
// degrees, vertex_dim, vertices and vertex counts, the other direction's
// knots and multiplicities; surface_form 1 (not yet known).
void copy_all_but_knots(NURBS_SURF_s* work, const NURBS_SURF_s* input, const direction& dir, const char* routine)
{
    const long long values = static_cast<long long>(input->n_u_vertices) * input->n_v_vertices * input->vertex_dim;
    const direction other{!dir.in_u};
    const int other_knots = other.n_knots(input);
    if (DS_variable_length(work->bspline_vertices) < values ||
        DS_variable_length(other.knot_set(work)) < other_knots ||
        DS_variable_length(other.mult_set(work)) < other_knots)
        record_too_small(routine);
    log_record(work);
    work->u_periodic = input->u_periodic;
    work->v_periodic = input->v_periodic;
    work->u_degree = input->u_degree;
    work->v_degree = input->v_degree;
    work->n_u_vertices = input->n_u_vertices;
    work->n_v_vertices = input->n_v_vertices;
    work->rational = input->rational;
    work->u_closed = input->u_closed;
    work->v_closed = input->v_closed;
    work->vertex_dim = input->vertex_dim;
    work->surface_form = 1;
    std::copy_n(input->bspline_vertices->vertices, values, work->bspline_vertices->vertices);
    std::copy_n(other.knots(input), other_knots, other.knots(work));
    std::copy_n(other.mult(input), other_knots, other.mult(work));
    if (dir.in_u) {
        work->n_v_knots = input->n_v_knots;
        work->v_knot_type = input->v_knot_type;
    } else {
        work->n_u_knots = input->n_u_knots;
        work->u_knot_type = input->u_knot_type;
    }
}

// Raises the multiplicity of distinct knot `index` of the current record
// to `target` by insertion into the work record, which becomes current.
// False when the insertion is refused.
bool insert_up_to(NURBS_SURF_s** current, NURBS_SURF_s* work, const direction& dir, int index, int target,
                  const work_doubles& ws)
{
    const int m = dir.mult(*current)[index];
    if (m >= target) return true;
    if (BSU_insert_knots(work, *current, dir.knots(*current)[index], target - m, dir.in_u, ws.data(), ws.length()) !=
        0)
        return false;
    *current = work;
    return true;
}

// Raises the start knot (the one holding expanded position p + 1) to
// multiplicity p: its index, or -1 when the insertion is refused.
int insert_start_knot(NURBS_SURF_s** current, NURBS_SURF_s* work, const direction& dir, const work_doubles& ws)
{
    const int p = dir.degree(*current);
    const int start = BGE_knot_index_from_start(p + 1, dir.n_knots(*current), dir.mult(*current));
    return insert_up_to(current, work, dir, start, p, ws) ? start : -1;
}

// Drops the first (`at_start`) or last distinct knot when its multiplicity
// is 1, its neighbour taking one more: the value left out has no influence
// on the surface inside its parameter range. The result is in the work
// record (copied there from the input first when need be).
void fold_end_knot(NURBS_SURF_s** current, NURBS_SURF_s* work, const direction& dir, bool at_start,
                   const char* routine)
{
    const int n = dir.n_knots(*current);
    if (n < 2) return;
    const BGE_mult* mult = dir.mult(*current);
    if ((at_start ? mult[0] : mult[n - 1]) != 1) return;
    const NURBS_SURF_s* source = *current;
    if (source != work) {
        copy_all_but_knots(work, source, dir, routine);
        if (DS_variable_length(dir.knot_set(work)) < n - 1 || DS_variable_length(dir.mult_set(work)) < n - 1)
            record_too_small(routine);
    }
    log_record(work);
    const double* from_knots = dir.knots(source);
    const BGE_mult* from_mult = dir.mult(source);
    double* to_knots = dir.knots(work);
    BGE_mult* to_mult = dir.mult(work);
    if (at_start) {
        to_knots[0] = from_knots[1];
        to_mult[0] = static_cast<BGE_mult>(from_mult[1] + 1);
        for (int i = 1; i < n - 1; ++i) {
            to_knots[i] = from_knots[i + 1];
            to_mult[i] = from_mult[i + 1];
        }
    } else {
        for (int i = 0; i < n - 2; ++i) {
            to_knots[i] = from_knots[i];
            to_mult[i] = from_mult[i];
        }
        to_knots[n - 2] = from_knots[n - 2];
        to_mult[n - 2] = static_cast<BGE_mult>(from_mult[n - 2] + 1);
    }
    if (dir.in_u) work->n_u_knots = static_cast<decltype(work->n_u_knots)>(n - 1);
    else work->n_v_knots = static_cast<decltype(work->n_v_knots)>(n - 1);
    BSU_invalidate_eval_cache(as_node(work));
    *current = work;
}

// Sets the knot types of the result: the direction's classified, the
// other's copied from the input.
void store_knot_types(NURBS_SURF_s* result, const NURBS_SURF_s* input, const direction& dir, int type)
{
    DS_log_if_old(as_node(result));
    const direction other{!dir.in_u};
    const int other_type = other.in_u ? input->u_knot_type : input->v_knot_type;
    dir.set_knot_type(result, type);
    other.set_knot_type(result, other_type);
}

int bezier_ends(NURBS_SURF_s** result, NURBS_SURF_s* work, NURBS_SURF_s* input, double* workspace, int length,
                const direction& dir, const char* routine)
{
    const int p = dir.degree(input);
    const work_doubles ws(workspace, length, end_condition_doubles(input, dir), routine);
    NURBS_SURF_s* current = input;
    if (insert_start_knot(&current, work, dir, ws) < 0) return 1;
    fold_end_knot(&current, work, dir, true, routine);
    if (!dir.periodic(input)) {
        const int end = BGE_knot_index_from_end(p + 1, dir.n_knots(current), dir.mult(current));
        if (!insert_up_to(&current, work, dir, end, p, ws)) return 1;
    }
    fold_end_knot(&current, work, dir, false, routine);
    store_knot_types(current, input, dir, dir.classify(current));
    *result = current;
    return 0;
}

int bezier_form(NURBS_SURF_s** result, NURBS_SURF_s* work, NURBS_SURF_s* input, double* workspace, int length,
                const direction& dir, const char* routine)
{
    const int p = dir.degree(input);
    const work_doubles ws(workspace, length, end_condition_doubles(input, dir), routine);
    NURBS_SURF_s* current = input;
    const int start = insert_start_knot(&current, work, dir, ws);
    if (start < 0) return 1;
    // Insertion of a knot already present keeps every distinct index.
    const int end = BGE_knot_index_from_end(p + 1, dir.n_knots(current), dir.mult(current));
    const int last = dir.periodic(current) ? end - 1 : end;
    for (int i = start + 1; i <= last; ++i)
        if (!insert_up_to(&current, work, dir, i, p, ws)) return 1;
    store_knot_types(current, input, dir, BGE_knots_bezier);
    *result = current;
    return 0;
}

// The workspace of the two-direction routines, m the larger degree: rows
// of (m + 1) (k + 2m) vertices, k the larger distinct-knot count, which
// bounds either direction's vertex count after the u step has added up to
// two degrees' worth of rows. (A direction still takes its own block when
// it needs more.)
long long two_direction_doubles(const NURBS_SURF_s* s)
{
    const long long m = std::max<int>(s->u_degree, s->v_degree);
    const long long rows = (m + 1) * (std::max<int>(s->n_u_knots, s->n_v_knots) + 2 * m);
    return rows * s->vertex_dim * (m + 2) * (m + 1) / 2 + 2 * m;
}

// ---------------------------------------------------------------------------
// Degree raising
// ---------------------------------------------------------------------------

// Lines of a vertex mesh along the raised direction: the value of line j,
// group g (an index of the other direction), coordinate c lies at
// base[j * line_stride + g * group_stride + c].
struct mesh_lines {
    double* base;
    long long line_stride;
    long long group_stride;
    int groups;
    int dim;

    double* line(int j) const { return base + j * line_stride; }
};

mesh_lines u_rows(double* base, int n_v, int dim)
{
    return {base, static_cast<long long>(n_v) * dim, dim, n_v, dim};
}

mesh_lines v_columns(double* base, int n_u, int n_v, int dim)
{
    return {base, dim, static_cast<long long>(n_v) * dim, n_u, dim};
}

// The distinct knots of the raised direction of B and the multiplicities
// added to them before a step.
struct step_knots {
    const double* knots;
    const BGE_mult* mult;
    int n;
    int extra;

    int multiplicity(int c) const { return mult[c] + extra; }
};

// Writes `count` expanded knots from 0-based position `first` of the knot
// vector (multiplicities raised by `plus`) with their distinct indices.
void expanded_knots(double* values, int* indices, const step_knots& k, int plus, int first, int count)
{
    int position = 0, written = 0;
    for (int c = 0; c < k.n && written < count; ++c) {
        const int m = k.multiplicity(c) + plus;
        for (int r = 0; r < m && written < count; ++r, ++position) {
            if (position < first) continue;
            values[written] = k.knots[c];
            if (indices != nullptr) indices[written] = c;
            ++written;
        }
    }
    // Positions past the end repeat the last knot (never used by a
    // well-formed knot vector).
    for (; written < count; ++written) {
        values[written] = k.knots[k.n - 1];
        if (indices != nullptr) indices[written] = k.n - 1;
    }
}

// The span of the degree-q data before the step on which new vertex i
// (of the step's result) is built: a span of its support inside the valid
// range, or the nearest valid span when the support lies outside it (such
// a vertex has no influence on the surface). Returns the 0-based expanded
// index J of the span's low knot.
int span_for_vertex(const step_knots& k, int q, int support_low, int support_high)
{
    int valid_start = 0, sum = 0;
    for (; valid_start < k.n; ++valid_start) {
        sum += k.multiplicity(valid_start);
        if (sum >= q + 1) break;
    }
    int valid_end = k.n - 1;
    sum = 0;
    for (; valid_end >= 0; --valid_end) {
        sum += k.multiplicity(valid_end);
        if (sum >= q + 1) break;
    }
    int low = std::max(support_low, valid_start);
    const int high = std::min(support_high, valid_end);
    if (low >= high) low = support_high <= valid_start ? valid_start : valid_end - 1;
    low = std::clamp(low, valid_start, std::max(valid_start, valid_end - 1));
    int j = -1;
    for (int c = 0; c <= low; ++c) j += k.multiplicity(c);
    return j;
}

// One vertex line of the degree-q data raised by one degree, on the knot
// vector whose every multiplicity is one more: the mean over the q + 1 ways
// of leaving one knot out of the line's window of the blossom of the
// degree-q data at the remaining knots, each blossom by the triangular
// scheme of affine combinations. `ws` holds q + 2 scratch lines and 4q + 1
// doubles of knots; `table` 2q + 2 line pointers.
void raise_line(const mesh_lines& out, const mesh_lines& in, const step_knots& k, int q, int index, double* ws,
                double** table)
{
    const long long width = static_cast<long long>(in.groups) * in.dim;
    double* sum = ws;
    for (int l = 0; l <= q; ++l) table[q + 1 + l] = ws + (l + 1) * width;
    double* window = ws + (q + 2) * width;
    double* local = window + q + 1;
    double* args = local + 2 * q;

    double support_low = 0.0, support_high = 0.0;
    int low_index = 0, high_index = 0;
    expanded_knots(&support_low, &low_index, k, 1, index, 1);
    expanded_knots(&support_high, &high_index, k, 1, index + q + 2, 1);
    const int span = span_for_vertex(k, q, low_index, high_index);
    expanded_knots(window, nullptr, k, 1, index + 1, q + 1);
    if (q > 0) expanded_knots(local, nullptr, k, 0, span - q + 1, 2 * q);
    for (int l = 0; l <= q; ++l) table[l] = in.line(span - q + l);

    std::fill_n(sum, width, 0.0);
    for (int leave = 0; leave <= q; ++leave) {
        for (int r = 0, a = 0; r <= q; ++r)
            if (r != leave) args[a++] = window[r];
        for (int l = 0; l <= q; ++l) {
            double* row = table[q + 1 + l];
            for (int g = 0; g < in.groups; ++g)
                for (int c = 0; c < in.dim; ++c) row[g * in.dim + c] = table[l][g * in.group_stride + c];
        }
        for (int r = 1; r <= q; ++r)
            for (int l = q; l >= r; --l) {
                const double from = local[l - 1], to = local[q + l - r];
                const double alpha = (args[r - 1] - from) / (to - from);
                double* row = table[q + 1 + l];
                const double* before = table[q + l];
                for (long long e = 0; e < width; ++e) row[e] = (1.0 - alpha) * before[e] + alpha * row[e];
            }
        const double* blossom = table[2 * q + 1];
        for (long long e = 0; e < width; ++e) sum[e] += blossom[e];
    }
    double* target = out.line(index);
    for (int g = 0; g < out.groups; ++g)
        for (int c = 0; c < out.dim; ++c) target[g * out.group_stride + c] = sum[g * out.dim + c] / (q + 1);
}

// New u row `index` of B's data raised by steps_done + 1 degrees, from the
// rows raised by steps_done (v varying fastest in both).
void raise_u_row(double* out_rows, const double* in_rows, const NURBS_SURF_s* b, int steps_done, int index,
                 double* workspace, double** table)
{
    const direction dir{true};
    const step_knots knots{dir.knots(b), dir.mult(b), dir.n_knots(b), steps_done};
    raise_line(u_rows(out_rows, b->n_v_vertices, b->vertex_dim),
               u_rows(const_cast<double*>(in_rows), b->n_v_vertices, b->vertex_dim), knots, b->u_degree + steps_done,
               index, workspace, table);
}

// New v column `index` likewise: the meshes hold n_u_vertices rows of the
// v counts before and after the step.
void raise_v_column(double* out_columns, const double* in_columns, const NURBS_SURF_s* b, int steps_done, int index,
                    double* workspace, double** table)
{
    const direction dir{false};
    const int k = dir.n_knots(b);
    const int before = b->n_v_vertices + steps_done * (k - 1);
    const step_knots knots{dir.knots(b), dir.mult(b), k, steps_done};
    raise_line(v_columns(out_columns, b->n_u_vertices, before + k - 1, b->vertex_dim),
               v_columns(const_cast<double*>(in_columns), b->n_u_vertices, before, b->vertex_dim), knots,
               b->v_degree + steps_done, index, workspace, table);
}

// The row table of a raising: on the stack up to 100 entries, else a block.
class row_table {
public:
    explicit row_table(int entries)
    {
        if (entries > stack_row_table) {
            block_ = static_cast<double**>(BGE_alloc(entries * static_cast<int>(sizeof(double*))));
            data_ = block_;
        }
    }
    ~row_table()
    {
        if (block_ != nullptr) BGE_free(block_);
    }
    row_table(const row_table&) = delete;
    row_table& operator=(const row_table&) = delete;
    double** data() { return data_; }

private:
    double* stack_[stack_row_table];
    double** block_ = nullptr;
    double** data_ = stack_;
};

// The insertions the Bezier end conditions make at the start and (unless
// periodic) at the end of the direction.
void end_insertions(int* start, int* end, const NURBS_SURF_s* s, const direction& dir)
{
    const int p = dir.degree(s), n = dir.n_knots(s);
    const BGE_mult* mult = dir.mult(s);
    const int first = BGE_knot_index_from_start(p + 1, n, mult);
    const int last = BGE_knot_index_from_end(p + 1, n, mult);
    *start = first >= 0 && first < n ? std::max(0, p - mult[first]) : 0;
    *end = !dir.periodic(s) && last >= 0 && last < n ? std::max(0, p - mult[last]) : 0;
}

int raise_degree(NURBS_SURF_s* out, NURBS_SURF_s* in, int amount, double* workspace, int length,
                 const direction& dir, const char* routine)
{
    if (amount < 0)
        ERR_report(module_name, file_label, routine, ERR_severe, 0, "Degree raised by a negative amount $d", amount);
    const int p = dir.degree(in);
    const long long line = static_cast<long long>(dir.across(in)) * in->vertex_dim;
    int s = 0, e = 0;
    end_insertions(&s, &e, in, dir);
    const long long rows = s + static_cast<long long>(amount) * (dir.n_knots(in) - 1) + e + dir.n_vertices(in);
    // The scratch of one new line: q + 2 lines and 4q + 1 knots, q < p + amount.
    const long long scratch =
        std::max(16 * line * (p + amount), (p + amount + 1) * line + 4LL * (p + amount) + 8);
    const long long needed = std::max(line * (p + 1) * (p + 2) / 2 + 2 * p, line * rows + scratch);
    const work_doubles ws(workspace, length, needed, routine);

    NURBS_SURF_s* b = nullptr;
    if (bezier_ends(&b, out, in, ws.data(), ws.length(), dir, routine) != 0) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Failed to convert to bezier end conditions");
        return 1;
    }
    const int d = b->vertex_dim;
    const int across = dir.across(b);
    const int n = dir.n_vertices(b), k = dir.n_knots(b);
    const int final_rows = n + amount * (k - 1);
    if (static_cast<long long>(final_rows) * line > ws.length() - scratch) record_too_small(routine);
    if (DS_variable_length(out->bspline_vertices) < static_cast<long long>(final_rows) * line ||
        DS_variable_length(dir.knot_set(out)) < k || DS_variable_length(dir.mult_set(out)) < k)
        record_too_small(routine);
    const direction other{!dir.in_u};
    const int other_knots = other.n_knots(b);
    if (b != out &&
        (DS_variable_length(other.knot_set(out)) < other_knots || DS_variable_length(other.mult_set(out)) < other_knots))
        record_too_small(routine);
    log_record(out);

    double* buffer = ws.data();
    double* scratch_base = ws.data() + ws.length() - scratch;
    double* out_vertices = out->bspline_vertices->vertices;
    row_table table(2 * (p + amount) + 2);
    const double* last = b->bspline_vertices->vertices;
    int count = n;
    for (int step = 0; step < amount; ++step) {
        // Odd steps write the output's storage, even ones the buffer.
        double* target = step % 2 == 0 ? buffer : out_vertices;
        count += k - 1;
        for (int i = 0; i < count; ++i)
            (dir.in_u ? raise_u_row : raise_v_column)(target, last, b, step, i, scratch_base, table.data());
        last = target;
    }
    if (last != out_vertices) std::copy_n(last, static_cast<long long>(count) * line, out_vertices);

    // B may be the output record itself: its knots are read before they
    // are overwritten in place.
    double* out_knots = dir.knots(out);
    BGE_mult* out_mult = dir.mult(out);
    const double* b_knots = dir.knots(b);
    const BGE_mult* b_mult = dir.mult(b);
    for (int c = 0; c < k; ++c) {
        out_knots[c] = b_knots[c];
        out_mult[c] = static_cast<BGE_mult>(b_mult[c] + amount);
    }
    if (b != out) {
        std::copy_n(other.knots(b), other_knots, other.knots(out));
        std::copy_n(other.mult(b), other_knots, other.mult(out));
    }
    const int new_degree = p + amount;
    out->u_degree = static_cast<decltype(out->u_degree)>(dir.in_u ? new_degree : b->u_degree);
    out->v_degree = static_cast<decltype(out->v_degree)>(dir.in_u ? b->v_degree : new_degree);
    out->u_periodic = b->u_periodic;
    out->v_periodic = b->v_periodic;
    out->u_closed = b->u_closed;
    out->v_closed = b->v_closed;
    out->rational = b->rational;
    out->vertex_dim = static_cast<decltype(out->vertex_dim)>(d);
    out->surface_form = 1;
    if (dir.in_u) {
        out->n_u_vertices = static_cast<decltype(out->n_u_vertices)>(count);
        out->n_v_vertices = static_cast<decltype(out->n_v_vertices)>(across);
        out->n_u_knots = static_cast<decltype(out->n_u_knots)>(k);
        out->n_v_knots = static_cast<decltype(out->n_v_knots)>(other_knots);
    } else {
        out->n_v_vertices = static_cast<decltype(out->n_v_vertices)>(count);
        out->n_u_vertices = static_cast<decltype(out->n_u_vertices)>(across);
        out->n_v_knots = static_cast<decltype(out->n_v_knots)>(k);
        out->n_u_knots = static_cast<decltype(out->n_u_knots)>(other_knots);
    }
    dir.set_knot_type(out, dir.classify(out));
    other.set_knot_type(out, other.classify(out));
    BSU_invalidate_eval_cache(as_node(out));
    return 0;
}

}  // namespace

int BSU_bezier_ends_u(NURBS_SURF_s** result, NURBS_SURF_s* work, NURBS_SURF_s* input, double* workspace, int length)
{
    return bezier_ends(result, work, input, workspace, length, direction{true}, "BSU_bezier_ends_u");
}

int BSU_bezier_ends_v(NURBS_SURF_s** result, NURBS_SURF_s* work, NURBS_SURF_s* input, double* workspace, int length)
{
    return bezier_ends(result, work, input, workspace, length, direction{false}, "BSU_bezier_ends_v");
}

int BSU_bezier_form_u(NURBS_SURF_s** result, NURBS_SURF_s* work, NURBS_SURF_s* input, double* workspace, int length)
{
    return bezier_form(result, work, input, workspace, length, direction{true}, "BSU_bezier_form_u");
}

int BSU_bezier_form_v(NURBS_SURF_s** result, NURBS_SURF_s* work, NURBS_SURF_s* input, double* workspace, int length)
{
    return bezier_form(result, work, input, workspace, length, direction{false}, "BSU_bezier_form_v");
}

int BSU_bezier_ends(NURBS_SURF_s** result, NURBS_SURF_s* work, NURBS_SURF_s* input, double* workspace, int length)
{
    const work_doubles ws(workspace, length, two_direction_doubles(input), "BSU_bezier_ends");
    NURBS_SURF_s* in_u = nullptr;
    if (BSU_bezier_ends_u(&in_u, work, input, ws.data(), ws.length()) != 0) return 1;
    return BSU_bezier_ends_v(result, work, in_u, ws.data(), ws.length());
}

int BSU_bezier_form(NURBS_SURF_s** result, NURBS_SURF_s* work, NURBS_SURF_s* input, double* workspace, int length)
{
    const work_doubles ws(workspace, length, two_direction_doubles(input), "BSU_bezier_form");
    NURBS_SURF_s* in_u = nullptr;
    if (BSU_bezier_form_u(&in_u, work, input, ws.data(), ws.length()) != 0) return 1;
    return BSU_bezier_form_v(result, work, in_u, ws.data(), ws.length());
}

void span_u_vertices(double* destination, const NURBS_SURF_s* s, int u_position, int v_position, int v_offset)
{
    const int first = u_position - s->u_degree - 1;
    const int column = v_position + v_offset - s->v_degree - 1;
    if (first < 0 || first + s->u_degree >= s->n_u_vertices || column < 0 || column >= s->n_v_vertices)
        ERR_report(module_name, file_label, "span_u_vertices", ERR_severe, 0, "Span vertices out of range");
    const int d = s->vertex_dim;
    for (int i = 0; i <= s->u_degree; ++i)
        std::copy_n(s->bspline_vertices->vertices + (static_cast<long long>(first + i) * s->n_v_vertices + column) * d,
                    d, destination + i * d);
}

void span_v_vertices(double* destination, const NURBS_SURF_s* s, int u_position, int v_position, int u_offset)
{
    const int first = v_position - s->v_degree - 1;
    const int row = u_position + u_offset - s->u_degree - 1;
    if (first < 0 || first + s->v_degree >= s->n_v_vertices || row < 0 || row >= s->n_u_vertices)
        ERR_report(module_name, file_label, "span_v_vertices", ERR_severe, 0, "Span vertices out of range");
    const int d = s->vertex_dim;
    std::copy_n(s->bspline_vertices->vertices + (static_cast<long long>(row) * s->n_v_vertices + first) * d,
                (s->v_degree + 1) * d, destination);
}

int BSU_raise_u_degree(NURBS_SURF_s* out, NURBS_SURF_s* in, int amount, double* workspace, int length)
{
    return raise_degree(out, in, amount, workspace, length, direction{true}, "BSU_raise_u_degree");
}

int BSU_raise_v_degree(NURBS_SURF_s* out, NURBS_SURF_s* in, int amount, double* workspace, int length)
{
    return raise_degree(out, in, amount, workspace, length, direction{false}, "BSU_raise_v_degree");
}
