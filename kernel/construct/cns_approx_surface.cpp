// The adaptive cell net: a tensor-product grid over a rectangle of a
// surface's parameter space, refined until a client accepts every cell and
// every cell edge. The module knows nothing of surfaces: the client fills
// each grid point's data block and judges edges and cells through three
// tests; every split runs across the whole grid (a new row at one v or a new
// column at one u), so that the result has one knot line per grid row and
// column.
//
// Invariants:
// - rows and columns are circular: `right` of a row's last point leads to
//   its first point, `up` of a column's top point to its bottom point; the
//   lower-left corner (the handle) never changes;
// - a point's state says what it is: 0, 1, 5 or 6 the lower-left corner of
//   a cell (rejected, accepted, untested, client error), 3 the last point of
//   a row below the top, 4 a point of the top row, 2 the top-right corner;
// - a split that cannot make all its points, or whose retest fails with
//   free on failure set, is undone completely: no half-made row or column
//   stays linked; (rows + 1) x columns and rows x (columns + 1) never pass
//   the maximum net size;
// - every grid point and heap entry is temporary memory under the run's own
//   mark: a run without a net (or one that unwinds) clears back to it; a
//   run that returns a net drops just the mark, and the net is the
//   caller's, freed with `free_net`;
// - the code is 0 only when every test that ran accepted: a client error
//   taken as acceptance ("Return net as is") gives 5.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/facet/fct.h"
#include "kernel/maths/res.h"

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_APPROX_SURFACE";

// Everything one run carries.
struct net_run {
    void* context;
    CNS_cell_test left;
    CNS_cell_test bottom;
    CNS_cell_test inside;
    void* test_data;
    CNS_deparm_fn deparm;
    int data_size;
    int max_size;
    bool free_on_failure;
    CNS_net_cell* net = nullptr;
    int rows = 1;
    int columns = 1;
    bool returnable = false;
    bool client_error = false;
};

const char* failure_choice(const net_run& run)
{
    return run.free_on_failure ? "Free net and fail" : "Return net as is";
}

// The client's answer, an answer outside the three read as an error.
int run_test(const net_run& run, CNS_cell_test test, CNS_net_cell* point)
{
    const int answer = test(point, run.context, run.test_data);
    return answer == CNS_test_accept || answer == CNS_test_reject ? answer : CNS_test_error;
}

// A client error: false (the run fails) with free on failure, else the net
// becomes returnable and the answer counts as an acceptance.
bool note_client_error(net_run& run)
{
    if (run.free_on_failure) return false;
    run.returnable = true;
    run.client_error = true;
    return true;
}

bool has_cell(const CNS_net_cell* p)
{
    return p->state == CNS_cell_rejected || p->state == CNS_cell_accepted || p->state == CNS_cell_untested ||
           p->state == CNS_cell_error;
}

// A retested pair is marked on the new point by a negative state until the
// whole split has succeeded; an undone split gives such an old point back
// its rejected state.
int marked(int state) { return -1 - state; }

// Retests the old point and its new neighbour of a split: false when a test
// errs with free on failure set.
bool retest_pair(net_run& run, CNS_net_cell* old_point, CNS_net_cell* new_point)
{
    const int a = run_test(run, run.inside, old_point);
    if (a == CNS_test_error && !note_client_error(run)) return false;
    const int b = run_test(run, run.inside, new_point);
    if (b == CNS_test_error && !note_client_error(run)) return false;
    old_point->state = a;
    new_point->state = marked(b);
    return true;
}

void unmark(CNS_net_cell* p)
{
    if (p->state < 0) p->state = marked(p->state);
}

bool over_size(long long rows, long long columns, const net_run& run) { return rows * columns > run.max_size; }

bool refuse_growth(net_run& run, const char* routine)
{
    ERR_report(module_name, file_label, routine, ERR_warning, 0, "Maximum net size exceeded");
    if (!run.free_on_failure) run.returnable = true;
    return false;
}

// The links of a split: a new row is walked along `right` and inserted
// along `up`; a new column the other way round.
struct split_links {
    CNS_net_cell* CNS_net_cell::*along;
    CNS_net_cell* CNS_net_cell::*out;
};

split_links links_of(bool new_row)
{
    return new_row ? split_links{&CNS_net_cell::right, &CNS_net_cell::up}
                   : split_links{&CNS_net_cell::up, &CNS_net_cell::right};
}

// Takes back the first `made` new points of a split beside P's line.
void undo_split(net_run& run, CNS_net_cell* p, int made, bool new_row)
{
    const split_links l = links_of(new_row);
    CNS_net_cell* m = p;
    for (int i = 0; i < made; ++i) {
        CNS_net_cell* n = m->*l.out;
        if (n->state < 0) m->state = CNS_cell_rejected;
        m->*l.out = n->*l.out;
        DS_free(n);
        m = m->*l.along;
    }
    --(new_row ? run.rows : run.columns);
}

// Adds a row at `value` (v) above P's row, or a column at `value` (u) right
// of P's column; with `retest` the halves of rejected cells are tested
// again, other new points copy the state of the point they were made
// beside.
bool split_beside(net_run& run, CNS_net_cell* p, double value, bool retest, bool new_row, const char* routine)
{
    if (over_size(run.rows + (new_row ? 1LL : 0LL), run.columns + (new_row ? 0LL : 1LL), run))
        return refuse_growth(run, routine);
    ++(new_row ? run.rows : run.columns);
    const split_links l = links_of(new_row);
    const int count = (new_row ? run.columns : run.rows) + 1;
    CNS_net_cell* first = nullptr;
    CNS_net_cell* previous = nullptr;
    CNS_net_cell* m = p;
    for (int i = 0; i < count; ++i, m = m->*l.along) {
        CNS_net_cell* n = construct_cell(new_row ? m->u : value, new_row ? value : m->v, run.context, run.deparm,
                                         run.data_size);
        if (n == nullptr) {
            undo_split(run, p, i, new_row);
            run.returnable = false;
            return false;
        }
        n->state = m->state;
        n->*l.out = m->*l.out;
        m->*l.out = n;
        if (previous != nullptr) previous->*l.along = n;
        else first = n;
        previous = n;
    }
    previous->*l.along = first;
    if (!retest) return true;
    m = p;
    for (int i = 0; i < count; ++i, m = m->*l.along)
        if (m->state == CNS_cell_rejected && !retest_pair(run, m, m->*l.out)) {
            undo_split(run, p, count, new_row);
            return false;
        }
    m = p;
    for (int i = 0; i < count; ++i, m = m->*l.along) unmark(m->*l.out);
    return true;
}

bool split_along_constant_v(net_run& run, CNS_net_cell* p, double v, bool retest)
{
    return split_beside(run, p, v, retest, true, "split_along_constant_v");
}

bool split_along_constant_u(net_run& run, CNS_net_cell* p, double u, bool retest)
{
    return split_beside(run, p, u, retest, false, "split_along_constant_u");
}

// Splits the column whose u span holds u strictly (by more than the angular
// precision at both ends), without testing; anything else changes nothing.
bool split_at_u_value(net_run& run, double u)
{
    const double tol = RES_angular();
    for (CNS_net_cell* p = run.net; has_cell(p); p = p->right)
        if (p->u < u - tol && p->right->u > u + tol) return split_along_constant_u(run, p, u, false);
    return true;
}

bool split_at_v_value(net_run& run, double v)
{
    const double tol = RES_angular();
    for (CNS_net_cell* p = run.net; has_cell(p); p = p->up)
        if (p->v < v - tol && p->up->v > v + tol) return split_along_constant_v(run, p, v, false);
    return true;
}

bool span_in_ranges(double low, double high, const double* ranges, int n)
{
    const double tol = RES_angular();
    for (int i = 0; i < n; ++i)
        if (low >= ranges[2 * i] - tol && high <= ranges[2 * i + 1] + tol) return true;
    return false;
}

// The required splits, then every cell's state afresh: accepted in an
// exempt range, untested elsewhere.
bool apply_required_splits(net_run& run, const CNS_approx_splits& splits)
{
    for (int i = 0; i < splits.n_u_values; ++i)
        if (!split_at_u_value(run, splits.u_values[i])) return false;
    for (int i = 0; i < splits.n_v_values; ++i)
        if (!split_at_v_value(run, splits.v_values[i])) return false;
    for (int i = 0; i < 2 * splits.n_exempt_u; ++i)
        if (!split_at_u_value(run, splits.exempt_u[i])) return false;
    for (int i = 0; i < 2 * splits.n_exempt_v; ++i)
        if (!split_at_v_value(run, splits.exempt_v[i])) return false;
    CNS_net_cell* row = run.net;
    for (int j = 0; j < run.rows; ++j, row = row->up) {
        CNS_net_cell* p = row;
        for (int i = 0; i < run.columns; ++i, p = p->right) {
            const bool exempt = span_in_ranges(p->u, p->right->u, splits.exempt_u, splits.n_exempt_u) ||
                                span_in_ranges(p->v, p->up->v, splits.exempt_v, splits.n_exempt_v);
            p->state = exempt ? CNS_cell_accepted : CNS_cell_untested;
        }
    }
    return true;
}

// Runs an edge test until it accepts, halving the edge (with retests) at
// each rejection: false when a split or a client error ends the run.
bool test_edge(net_run& run, CNS_net_cell* p, bool vertical)
{
    for (;;) {
        const int answer = run_test(run, vertical ? run.left : run.bottom, p);
        if (answer == CNS_test_accept) return true;
        if (answer == CNS_test_error) return note_client_error(run);
        const bool split = vertical ? split_along_constant_v(run, p, (p->v + p->up->v) / 2, true)
                                    : split_along_constant_u(run, p, (p->u + p->right->u) / 2, true);
        if (!split) return false;
    }
}

// Tests one row from left to right: left edges, bottom edges, then cells.
bool test_row(net_run& run, CNS_net_cell* row)
{
    for (CNS_net_cell* p = row;; p = p->right) {
        if ((p->state == CNS_cell_untested || p->state == CNS_cell_row_end) && !test_edge(run, p, true)) return false;
        if ((p->state == CNS_cell_untested || p->state == CNS_cell_top_row) && !test_edge(run, p, false))
            return false;
        if (p->state == CNS_cell_untested) {
            p->state = run_test(run, run.inside, p);
            if (p->state == CNS_test_error && !note_client_error(run)) return false;
        }
        if (p->state == CNS_cell_row_end || p->state == CNS_cell_top_right) return true;
    }
}

bool sweep(net_run& run)
{
    for (CNS_net_cell* row = run.net;; row = row->up) {
        const bool top = row->state == CNS_cell_top_row || row->state == CNS_cell_top_right;
        if (!test_row(run, row)) return false;
        if (top) return true;
    }
}

// A heap entry: the first point of a row (the bottom point of a column) and
// the rejected cells along it.
struct cell_count {
    CNS_net_cell* point;
    int count;
};

bool compare_cell_counts(void* x, void* y)
{
    return static_cast<cell_count*>(y)->count > static_cast<cell_count*>(x)->count;
}

int count_rejected_cells(const CNS_net_cell* p, bool along_row)
{
    int n = 0;
    for (; has_cell(p); p = along_row ? p->right : p->up)
        if (p->state == CNS_cell_rejected) ++n;
    return n;
}

void free_entry(void* entry) { DS_free(entry); }

void push_count(FCT_heap* heap, CNS_net_cell* point, int count)
{
    auto* entry = static_cast<cell_count*>(DS_alloc(sizeof(cell_count), 2, nullptr));
    entry->point = point;
    entry->count = count;
    FCT_heap_push(heap, entry);
}

int top_count(const FCT_heap* heap)
{
    return heap->count > 0 ? static_cast<const cell_count*>(heap->items[0])->count : 0;
}

// A new heap of the old one's entries recounted; entries down to 0 go.
FCT_heap* rebuilt(FCT_heap* old, bool along_row)
{
    FCT_heap* heap = FCT_heap_create(old->count + 10, compare_cell_counts);
    for (int i = 0; i < old->count; ++i) {
        auto* entry = static_cast<cell_count*>(old->items[i]);
        entry->count = count_rejected_cells(entry->point, along_row);
        if (entry->count > 0) FCT_heap_push(heap, entry);
        else DS_free(entry);
    }
    FCT_heap_free(old, nullptr);
    return heap;
}

// Splits the line of the popped entry at its middle (retesting), then puts
// back the entries of the line and of the new one that still hold rejected
// cells. False when the split fails (the entry is freed).
bool split_line(net_run& run, FCT_heap* heap, bool along_row)
{
    auto* entry = static_cast<cell_count*>(FCT_heap_pop(heap));
    CNS_net_cell* b = entry->point;
    // A row entry splits its row (a new row above), a column entry its
    // column (a new column to its right).
    const bool split = along_row ? split_along_constant_v(run, b, (b->v + b->up->v) / 2, true)
                                 : split_along_constant_u(run, b, (b->u + b->right->u) / 2, true);
    if (!split) {
        DS_free(entry);
        return false;
    }
    CNS_net_cell* next = along_row ? b->up : b->right;
    const int old_count = count_rejected_cells(b, along_row);
    const int new_count = count_rejected_cells(next, along_row);
    if (old_count > 0) {
        entry->count = old_count;
        FCT_heap_push(heap, entry);
        if (new_count > 0) push_count(heap, next, new_count);
    } else if (new_count > 0) {
        entry->point = next;
        entry->count = new_count;
        FCT_heap_push(heap, entry);
    } else {
        DS_free(entry);
    }
    return true;
}

// Splits rows and columns with rejected cells, the heavier first, until no
// cell is rejected: false when a split fails or the net is over its size.
bool refine(net_run& run)
{
    FCT_heap* rows = FCT_heap_create(run.rows, compare_cell_counts);
    FCT_heap* columns = FCT_heap_create(run.columns, compare_cell_counts);
    CNS_net_cell* p = run.net;
    for (int j = 0; j < run.rows; ++j, p = p->up)
        if (const int n = count_rejected_cells(p, true); n > 0) push_count(rows, p, n);
    // Every column has its entry, rejected cells or none; a row only with
    // rejected cells.
    p = run.net;
    for (int i = 0; i < run.columns; ++i, p = p->right) push_count(columns, p, count_rejected_cells(p, false));

    bool ok = true;
    while (ok && rows->count > 0) {
        if (over_size(run.rows, run.columns, run)) {
            ERR_report(module_name, file_label, "CNS_approx_surface", ERR_mild_internal, 0,
                       "Exceeded maximum net size ($d cells): $s", run.max_size, failure_choice(run));
            if (!run.free_on_failure) run.returnable = true;
            ok = false;
            break;
        }
        const double r = top_count(rows), c = top_count(columns);
        // Ties split a column.
        if (r * r * run.rows <= c * c * run.columns) {
            ok = split_line(run, columns, false);
            if (ok) rows = rebuilt(rows, true);
        } else {
            ok = split_line(run, rows, true);
            if (ok) columns = rebuilt(columns, false);
        }
    }
    FCT_heap_free(rows, free_entry);
    FCT_heap_free(columns, free_entry);
    return ok;
}

// Clears the temporary memory of a run back to its mark unless the net is
// handed out, when only the mark itself goes; an unwind clears it all.
class net_frame {
public:
    net_frame() : mark_(DS_temp_mark()) {}
    ~net_frame()
    {
        if (kept_) DS_temp_clear_between(mark_, mark_, 2, nullptr, 0);
        else DS_temp_clear(mark_);
    }
    net_frame(const net_frame&) = delete;
    net_frame& operator=(const net_frame&) = delete;
    void keep() { kept_ = true; }

private:
    node* mark_;
    bool kept_ = false;
};

}  // namespace

CNS_net_cell* construct_cell(double u, double v, void* context, CNS_deparm_fn deparm, int data_size)
{
    auto* point = static_cast<CNS_net_cell*>(
        DS_alloc(static_cast<int>(sizeof(CNS_net_cell)) + (data_size > 0 ? data_size : 0), 2, nullptr));
    point->u = u;
    point->v = v;
    point->data = point + 1;
    if (!deparm(point->data, point, context)) {
        DS_free(point);
        ERR_report(module_name, file_label, "construct_cell", ERR_warning, 0, "Client deparameterisation failed!");
        return nullptr;
    }
    return point;
}

void free_net(CNS_net_cell* net)
{
    if (net == nullptr) return;
    // The counts are taken before anything is freed: rows and columns are
    // circles.
    int rows = 1, columns = 1;
    for (const CNS_net_cell* p = net->up; p != net; p = p->up) ++rows;
    for (const CNS_net_cell* p = net->right; p != net; p = p->right) ++columns;
    CNS_net_cell* row = net;
    for (int j = 0; j < rows; ++j) {
        CNS_net_cell* next_row = row->up;
        CNS_net_cell* p = row;
        for (int i = 0; i < columns; ++i) {
            CNS_net_cell* next = p->right;
            DS_free(p);
            p = next;
        }
        row = next_row;
    }
}

CNS_approx_net CNS_approx_surface(double u_low, double u_high, double v_low, double v_high, void* context,
                                  CNS_cell_test left, CNS_cell_test bottom, CNS_cell_test inside, void* test_data,
                                  CNS_deparm_fn deparm, int data_size, int max_net_size, bool free_on_failure,
                                  const CNS_approx_splits* splits)
{
    net_frame frame;
    net_run run{context, left, bottom, inside, test_data, deparm, data_size, max_net_size, free_on_failure};

    CNS_net_cell* corners[4] = {};
    const double at[4][2] = {{u_low, v_low}, {u_high, v_low}, {u_low, v_high}, {u_high, v_high}};
    for (int i = 0; i < 4; ++i) {
        corners[i] = construct_cell(at[i][0], at[i][1], context, deparm, data_size);
        if (corners[i] == nullptr) {
            ERR_report(module_name, file_label, "CNS_approx_surface", ERR_mild_internal, 0,
                       "Failed to approximate surface at first hurdle");
            return {nullptr, 0, 0, CNS_net_failed};
        }
    }
    CNS_net_cell *lower_left = corners[0], *lower_right = corners[1], *upper_left = corners[2],
                 *upper_right = corners[3];
    lower_left->state = CNS_cell_untested;
    lower_right->state = CNS_cell_row_end;
    upper_left->state = CNS_cell_top_row;
    upper_right->state = CNS_cell_top_right;
    lower_left->right = lower_right;
    lower_right->right = lower_left;
    upper_left->right = upper_right;
    upper_right->right = upper_left;
    lower_left->up = upper_left;
    upper_left->up = lower_left;
    lower_right->up = upper_right;
    upper_right->up = lower_right;
    run.net = lower_left;

    bool ok = splits == nullptr || apply_required_splits(run, *splits);
    ok = ok && sweep(run);
    ok = ok && refine(run);
    if (ok) {
        frame.keep();
        return {run.net, run.rows, run.columns, run.client_error ? CNS_net_returned : CNS_net_passed};
    }
    ERR_report(module_name, file_label, "CNS_approx_surface", ERR_warning, 0, "Error when approximating surface");
    if (!run.returnable) return {nullptr, 0, 0, CNS_net_failed};
    frame.keep();
    return {run.net, run.rows, run.columns, CNS_net_returned};
}
