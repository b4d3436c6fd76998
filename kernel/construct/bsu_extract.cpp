// Region extraction of B-surface data: the patch of a surface over a
// parameter box as new "NURBS_SURF" data with the same parameterisation,
// its edges clamped on request; a periodic direction may be cut over its
// seam. Each direction follows the rules of B-curve interval extraction.
//
// Invariants:
// - The input is only read. The patch is exactly the input restricted to
//   the box: kept spans are copied, clamped edges are made by knot
//   insertion, which does not change the surface.
// - A box outside a non-periodic direction's range, or reversed in either
//   direction, is not extracted (result 1) and sizes to -1 counts and -1
//   reals with the warning "Region is out of bounds".
// - Work data and insertion buffers taken here are given back on every
//   path, an unwinding report included; every array written is checked to
//   hold what is written.
#include "kernel/construct/bsu.h"

#include "kernel/base/err.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "BSU";
constexpr const char* file_label = "BSU_EXTRACT";

// Null is skipped, so callers can pass a record's arrays without testing them first. The call has
// to come before the first write, while the record still holds its old content.
void log_before_write(void* n)
{
    if (n != nullptr) DS_log_if_old(static_cast<node*>(n));
}

// The tolerance is absolute and not scaled to the knot range; all the parameter comparisons here
// use this same RES_angular value.
bool at(double a, double b) { return std::fabs(a - b) <= RES_angular(); }

// One parameter direction of surface data.
struct direction {
    int degree;
    bool periodic;
    int n_knots;
    // Knots and multiplicities are borrowed from the surface, not copied, so an in-place rewrite
    // of the surface changes what they show.
    const double* knots;
    const BGE_mult* mult;
    int n_vertices;
    // The ends of the usable range are held as plain values, so they stay right after the knot
    // arrays they came from are overwritten.
    double start;
    double end;
};

// The range ends are the knots at expanded position degree + 1 from each end. For a cubic with end
// multiplicity 4 these are the first and last distinct knots; with multiplicities of 1 they are
// the fourth from each end.
direction direction_of(const NURBS_SURF_s* s, bool u)
{
    direction d{};
    d.degree = u ? s->u_degree : s->v_degree;
    d.periodic = u ? s->u_periodic : s->v_periodic;
    d.n_knots = u ? s->n_u_knots : s->n_v_knots;
    d.knots = u ? s->u_knots->knots : s->v_knots->knots;
    d.mult = u ? s->u_knot_mult->mult : s->v_knot_mult->mult;
    d.n_vertices = u ? s->n_u_vertices : s->n_v_vertices;
    d.start = d.knots[BGE_knot_index_from_start(d.degree + 1, d.n_knots, d.mult)];
    d.end = d.knots[BGE_knot_index_from_end(d.degree + 1, d.n_knots, d.mult)];
    return d;
}

// Frees its surface when the scope is left, by return or by an unwinding report. Copying is
// deleted because two holders would free the same record twice.
class owned_surf {
public:
    explicit owned_surf(NURBS_SURF_s* s = nullptr) : surf_(s) {}
    ~owned_surf()
    {
        if (surf_ != nullptr) BGE_free_nurbs_surf(surf_);
    }
    owned_surf(const owned_surf&) = delete;
    owned_surf& operator=(const owned_surf&) = delete;
    // Replaces the pointer without freeing the one held before, so it is meant for a holder that
    // is still empty.
    void reset(NURBS_SURF_s* s) { surf_ = s; }
    NURBS_SURF_s* get() const { return surf_; }

private:
    NURBS_SURF_s* surf_;
};

// A block of doubles: on the stack below `small` doubles, else workspace.
class insertion_buffer {
public:
    explicit insertion_buffer(int n)
    {
        // A size of 0 also lands on the stack array, so data() gives a usable pointer for every
        // size asked.
        if (n >= small) {
            block_ = static_cast<double*>(BGE_alloc(n * static_cast<int>(sizeof(double))));
            data_ = block_;
        }
    }
    ~insertion_buffer()
    {
        if (block_ != nullptr) BGE_free(block_);
    }
    insertion_buffer(const insertion_buffer&) = delete;
    insertion_buffer& operator=(const insertion_buffer&) = delete;
    double* data() { return data_; }

private:
    static constexpr int small = 307;
    double stack_[small];
    double* block_ = nullptr;
    double* data_ = stack_;
};

// The range is closed and widened by the tolerance at both ends, so a parameter that misses an end
// by rounding counts as inside. The result is -1 below, 1 above and 0 inside.
int side_of_range(double t, const direction& d)
{
    if (t < d.start - RES_angular()) return -1;
    if (t > d.end + RES_angular()) return 1;
    return 0;
}

// Checks one direction's interval, adjusting it; true when in range.
bool check_direction(int* side_low, int* side_high, double* low, double* high, const direction& d)
{
    const double L = d.end - d.start;
    // A non-periodic direction is only tested, not moved. For a periodic one the low end is
    // brought into the range, and a false result then means that the interval runs over the seam.
    if (!d.periodic) {
        *side_low = side_of_range(*low, d);
        *side_high = side_of_range(*high, d);
    } else if ((*high - *low) - L >= -RES_angular()) {
        // A box of one whole period or more is the whole surface this way.
        *low = d.start;
        *high = d.end;
        *side_low = 0;
        *side_high = 0;
    } else {
        // Whole periods are added so that low falls in the range while the width stays the same.
        // On [0, 1] the interval 1.25 to 1.5 moves by -1 to 0.25 to 0.5; -0.25 to 0.25 moves by +1
        // to 0.75 to 1.25, which crosses the seam.
        double move = 0.0;
        if (*low > d.end)
            move = -std::floor((*low - d.start) / L) * L;
        else if (*low < d.start)
            move = (std::floor((d.start - *low) / L) + 1.0) * L;
        *low += move;
        *high += move;
        // A low end on the seam belongs to the start of the next turn. Left at the end of the
        // range, it would give a first piece of no width when the box is split there: 1 to 1.5 on
        // [0, 1] becomes 0 to 0.5.
        if (at(*low, d.end)) {
            *low = d.start;
            *high -= L;
        }
        *side_low = 0;
        *side_high = std::max(side_of_range(*high, d), 0);
    }
    // Ends within tolerance take the exact range value, so that later knot searches meet the knot
    // itself. Low is compared with the start first and high with the end first, which keeps an
    // interval over the full range from collapsing.
    if (at(*low, d.start))
        *low = d.start;
    else if (at(*low, d.end))
        *low = d.end;
    if (at(*high, d.end))
        *high = d.end;
    else if (at(*high, d.start))
        *high = d.start;
    return *side_low == 0 && *side_high == 0;
}

// Whether the box can be extracted: reversed in neither direction and in
// range in every non-periodic one.
bool check_region(bool* u_in_range, bool* v_in_range, double* u_low, double* u_high, double* v_low,
                  double* v_high, const NURBS_SURF_s* s)
{
    // The reversal test comes before any wrapping and applies to periodic directions too. A box
    // reversed by no more than the tolerance still passes. On this return both in-range flags keep
    // the caller's values.
    if (*u_high < *u_low - RES_angular() || *v_high < *v_low - RES_angular()) return false;
    const direction u = direction_of(s, true);
    const direction v = direction_of(s, false);
    int sides[4] = {};
    *u_in_range = check_direction(&sides[0], &sides[1], u_low, u_high, u);
    *v_in_range = check_direction(&sides[2], &sides[3], v_low, v_high, v);
    // A periodic direction that is not in range does not fail the box; the caller reads its flag
    // and splits at the seam. The four bounds have been adjusted in place, and the later steps
    // must use the adjusted values.
    return (u.periodic || *u_in_range) && (v.periodic || *v_in_range);
}

// The vertex and knot counts of one direction over [low, high], counted as
// for a B-curve interval.
void direction_size(int* n_vertices, int* n_knots, const direction& d, double low, double high, bool clamp)
{
    const int p = d.degree;
    // Neighbouring spans share all but one of their vertices, so a run of spans needs the
    // difference of the two span positions plus p + 1. A cubic interval inside one span needs 4
    // vertices, one over two simple-knot spans 5.
    const int f_low = BGE_span_of_parm(d.mult, d.knots, d.n_knots, p, d.n_vertices, low, d.periodic, true);
    const int f_high = BGE_span_of_parm(d.mult, d.knots, d.n_knots, p, d.n_vertices, high, d.periodic, false);
    *n_vertices = f_high - f_low + p + 1;
    const double tol = RES_angular();
    // Counts the knots up to and including low, while the next loop counts those strictly before
    // high. Their difference is the number of knots strictly inside the interval; a zero-width
    // interval on a knot gives -1, hence the warning below.
    int above_low = 0;
    while (above_low < d.n_knots && d.knots[above_low] <= low + tol) ++above_low;
    int from_high = 0;
    while (from_high < d.n_knots && d.knots[from_high] < high - tol) ++from_high;
    const int inner = from_high - above_low;
    if (inner < 0)
        ERR_report(module_name, file_label, "extract_answer_size", ERR_warning, 0, "Negative number of knots| $d",
                   inner);
    // Two knots are allowed at each end, which also leaves room for an end knot of multiplicity 1
    // beside its neighbour, a form that join_knots handles.
    if (clamp) {
        *n_knots = inner + 4;
        return;
    }
    // Without clamping the outer supports stay, so knots are counted outwards from each end until
    // their multiplicities pass p. For a cubic with simple knots that takes four knots on a side,
    // with an end knot of multiplicity 4 just one. Both walks also stop at the end of the array.
    int a = 0;
    for (int i = above_low - 1, sum = 0; i >= 0 && sum <= p; --i, ++a) sum += d.mult[i];
    int b = 0;
    for (int i = from_high, sum = 0; i < d.n_knots && sum <= p; ++i, ++b) sum += d.mult[i];
    *n_knots = inner + a + b;
}

// The bounds are taken by value, so the wrapping done by check_region stays local. A box over a
// seam is sized as two clamped pieces by recursion; a crossing in v as well is split inside each
// of the u pieces.
void extract_answer_size(int* n_u, int* n_v, int* n_u_knots, int* n_v_knots, const NURBS_SURF_s* s, double u_low,
                         double u_high, double v_low, double v_high, bool clamp)
{
    bool u_in = false;
    bool v_in = false;
    if (!check_region(&u_in, &v_in, &u_low, &u_high, &v_low, &v_high, s)) {
        ERR_report(module_name, file_label, "extract_answer_size", ERR_warning, 0, "Region is out of bounds");
        *n_u = *n_v = *n_u_knots = *n_v_knots = -1;
        return;
    }
    const direction u = direction_of(s, true);
    const direction v = direction_of(s, false);
    // Both pieces are sized as clamped whatever the caller asked, because the join needs clamped
    // edges. The seam row of vertices is common to both and counted once. Each knot count includes
    // 4 for its ends; the joined one needs 4 for the outer ends and 1 for the seam, hence 8 - 5 =
    // 3 less. Two pieces of 4 vertices and 4 knots give 7 and 5.
    if (u.periodic && !u_in) {
        int a[4] = {}, b[4] = {};
        extract_answer_size(&a[0], &a[1], &a[2], &a[3], s, u_low, u.end, v_low, v_high, true);
        extract_answer_size(&b[0], &b[1], &b[2], &b[3], s, u.start, u.start + u_high - u.end, v_low, v_high, true);
        *n_u = a[0] + b[0] - 1;
        *n_u_knots = a[2] + b[2] - 3;
        *n_v = a[1];
        *n_v_knots = a[3];
        return;
    }
    // Reached only when u needs no split, so the u counts are the same for both pieces and are
    // taken from the first.
    if (v.periodic && !v_in) {
        int a[4] = {}, b[4] = {};
        extract_answer_size(&a[0], &a[1], &a[2], &a[3], s, u_low, u_high, v_low, v.end, true);
        extract_answer_size(&b[0], &b[1], &b[2], &b[3], s, u_low, u_high, v.start, v.start + v_high - v.end, true);
        *n_v = a[1] + b[1] - 1;
        *n_v_knots = a[3] + b[3] - 3;
        *n_u = a[0];
        *n_u_knots = a[2];
        return;
    }
    direction_size(n_u, n_u_knots, u, u_low, u_high, clamp);
    direction_size(n_v, n_v_knots, v, v_low, v_high, clamp);
}

void require_room(const NURBS_SURF_s* t, long long reals, int u_knots, int v_knots, const char* routine)
{
    // The test uses the allocated lengths of the arrays, not the counts stored in the record, and
    // has to come before the first write. The vertex count is 64-bit so that the product of the
    // mesh sizes can be compared without overflow.
    if (DS_variable_length(t->bspline_vertices) < reals || DS_variable_length(t->u_knots) < u_knots ||
        DS_variable_length(t->u_knot_mult) < u_knots || DS_variable_length(t->v_knots) < v_knots ||
        DS_variable_length(t->v_knot_mult) < v_knots)
        ERR_report(module_name, file_label, routine, ERR_severe, 0, "answer data too small for the patch");
}

void log_surface(NURBS_SURF_s* t)
{
    // The record and its five arrays are separate nodes, so each is logged by itself; logging the
    // record alone would not cover its arrays.
    for (void* n : {static_cast<void*>(t), static_cast<void*>(t->bspline_vertices), static_cast<void*>(t->u_knots),
                    static_cast<void*>(t->u_knot_mult), static_cast<void*>(t->v_knots),
                    static_cast<void*>(t->v_knot_mult)})
        log_before_write(n);
}

// The stored sums belong to the multiplicities as they were. After these are rewritten the sums
// would be out of step, so they are freed and the pointers cleared.
void drop_mult_sums(NURBS_SURF_s* t)
{
    for (KNOT_MULT_SUM_s** sum : {&t->u_knot_mult_sum, &t->v_knot_mult_sum})
        if (*sum != nullptr) {
            DS_free(*sum);
            *sum = nullptr;
        }
}

// The whole supports of the spans one direction's interval touches.
struct knot_window {
    // Indices refer to the source's distinct knots and to its vertices in one direction. The two
    // end multiplicities are those kept in the window and may be smaller than in the source.
    int first;
    int n_knots;
    int first_mult;
    int last_mult;
    int first_vertex;
    int n_vertices;
};

knot_window window_of(const direction& d, double low, double high)
{
    int i_low = 0;
    // When low lies between knots and the search gave the knot above it, the index steps back, so
    // that the window begins at or before low. The high end keeps the index as found.
    if (!BGE_locate_knot(&i_low, d.knots, d.n_knots, low) && i_low > 0 && d.knots[i_low] > low) --i_low;
    int i_high = 0;
    BGE_locate_knot(&i_high, d.knots, d.n_knots, high);
    knot_window w{};
    int last = 0;
    BGE_extract_init(d.mult, d.degree, i_low, i_high, &w.first, &last, &w.n_vertices, &w.first_mult, &w.last_mult);
    w.n_knots = last - w.first + 1;
    // The expanded knots left out before the window equal the vertices left out. With
    // multiplicities 4, 1, 1, 4, degree 3 and low in the second span, 3 of the first knot's 4 are
    // kept, so the window starts at vertex 4 - 3 = 1.
    w.first_vertex = BGE_mult_sum(d.mult, w.first) - w.first_mult;
    return w;
}

void copy_window(double* knots, BGE_mult* mult, const direction& d, const knot_window& w)
{
    for (int i = 0; i < w.n_knots; ++i) {
        knots[i] = d.knots[w.first + i];
        mult[i] = d.mult[w.first + i];
    }
    // The end knots get their reduced multiplicities after the loop, which has just copied the
    // full ones over them.
    mult[0] = static_cast<BGE_mult>(w.first_mult);
    mult[w.n_knots - 1] = static_cast<BGE_mult>(w.last_mult);
}

// Copies into `target` the block of `source` that the box touches, widened
// to whole supports. The target may be the source.
void extract_knot_box(NURBS_SURF_s* target, const NURBS_SURF_s* source, double u_low, double u_high, double v_low,
                      double v_high)
{
    // A copy of the record itself, not of its arrays. It keeps the old counts and flags readable
    // when target and source are the same record and the fields below are overwritten.
    const NURBS_SURF_s from = *source;
    const direction u = direction_of(source, true);
    const direction v = direction_of(source, false);
    // Both windows are worked out before anything is written, since in place the copies below
    // overwrite the knots they are read from.
    const knot_window wu = window_of(u, u_low, u_high);
    const knot_window wv = window_of(v, v_low, v_high);
    const int d = from.vertex_dim;
    require_room(target, static_cast<long long>(wu.n_vertices) * wv.n_vertices * d, wu.n_knots, wv.n_knots,
                 "extract_knot_box");
    log_surface(target);
    copy_window(target->u_knots->knots, target->u_knot_mult->mult, u, wu);
    copy_window(target->v_knots->knots, target->v_knot_mult->mult, v, wv);
    // Indices only move down (the block is no wider than the mesh), so
    // copying upwards is safe in place.
    const double* in = from.bspline_vertices->vertices;
    double* out = target->bspline_vertices->vertices;
    // The u index runs slowest and v fastest, and the rows are packed to the new width. From a
    // mesh 6 wide in v, a window 4 wide starting at u 1, v 2 writes slot 4a + b from slot 6(a + 1)
    // + b + 2.
    for (int a = 0; a < wu.n_vertices; ++a)
        for (int b = 0; b < wv.n_vertices; ++b)
            for (int c = 0; c < d; ++c)
                out[(static_cast<long long>(a) * wv.n_vertices + b) * d + c] =
                    in[(static_cast<long long>(a + wu.first_vertex) * from.n_v_vertices + b + wv.first_vertex) * d + c];
    // Only a box over the full range leaves the direction periodic or closed; a part of it has two
    // separate edges.
    const bool whole_u = at(u_low, u.start) && at(u_high, u.end);
    const bool whole_v = at(v_low, v.start) && at(v_high, v.end);
    target->u_periodic = whole_u && from.u_periodic;
    target->u_closed = whole_u && from.u_closed;
    target->v_periodic = whole_v && from.v_periodic;
    target->v_closed = whole_v && from.v_closed;
    target->u_degree = from.u_degree;
    target->v_degree = from.v_degree;
    target->rational = from.rational;
    target->surface_form = from.surface_form;
    target->vertex_dim = from.vertex_dim;
    target->n_u_vertices = static_cast<decltype(target->n_u_vertices)>(wu.n_vertices);
    target->n_v_vertices = static_cast<decltype(target->n_v_vertices)>(wv.n_vertices);
    target->n_u_knots = static_cast<decltype(target->n_u_knots)>(wu.n_knots);
    target->n_v_knots = static_cast<decltype(target->n_v_knots)>(wv.n_knots);
    // Cutting changes the end multiplicities and can drop knots, so the type is derived again from
    // the arrays just written and not copied from the source.
    target->u_knot_type = static_cast<decltype(target->u_knot_type)>(
        BGE_classify_knots(from.u_degree, wu.n_knots, target->u_knots->knots, target->u_knot_mult->mult));
    target->v_knot_type = static_cast<decltype(target->v_knot_type)>(
        BGE_classify_knots(from.v_degree, wv.n_knots, target->v_knots->knots, target->v_knot_mult->mult));
    drop_mult_sums(target);
    // Comes last, once the vertices, knots and counts that an evaluation reads have their new
    // values.
    BSU_invalidate_eval_cache(reinterpret_cast<node*>(target));
}

// Joins the knots of one direction of the clamped patches a and b at the
// seam (b's moved on to follow a's); returns the count.
int join_knots(double* knots, BGE_mult* mult, const direction& a, const direction& b)
{
    // An end knot of multiplicity 1 is dropped, so that the knot before it becomes the seam knot.
    // On the other side b's start is skipped, with its neighbour when it is simple, because a
    // already supplies the seam.
    const int a_knots = a.mult[a.n_knots - 1] == 1 ? a.n_knots - 1 : a.n_knots;
    const int b_from = b.mult[0] == 1 ? 2 : 1;
    // The shift makes b carry on where a stops. With a on [0.75, 1] and b on [0, 0.25] it is 1,
    // and b's end knot becomes 1.25.
    const double move = a.end - b.start;
    for (int i = 0; i < a_knots; ++i) {
        knots[i] = a.knots[i];
        mult[i] = a.mult[i];
    }
    // At multiplicity p the two pieces share exactly one vertex row at the seam. Two cubic pieces
    // with multiplicities 4, 4 join to 4, 3, 4: the sum 11 less degree + 1 gives the 7 vertices
    // that 4 + 4 - 1 asks for.
    mult[a_knots - 1] = static_cast<BGE_mult>(a.degree);
    for (int i = b_from; i < b.n_knots; ++i) {
        knots[a_knots + i - b_from] = b.knots[i] + move;
        mult[a_knots + i - b_from] = b.mult[i];
    }
    return a_knots + b.n_knots - b_from;
}

// The answer must be a record other than a and b, which are read while it is written. Both pieces
// must have been cut with the same box in the other direction, since its knots and vertex count
// are taken from a alone.
void join_surfaces_at_seam(NURBS_SURF_s* answer, const NURBS_SURF_s* a, const NURBS_SURF_s* b, bool in_u)
{
    const int d = a->vertex_dim;
    const direction ja = direction_of(a, in_u);
    const direction jb = direction_of(b, in_u);
    const int n_u = in_u ? a->n_u_vertices + b->n_u_vertices - 1 : a->n_u_vertices;
    const int n_v = in_u ? a->n_v_vertices : a->n_v_vertices + b->n_v_vertices - 1;
    // The same count that join_knots returns, needed here before anything is written. A change to
    // the rule for simple end knots has to be made in both places.
    const int joined = (ja.mult[ja.n_knots - 1] == 1 ? ja.n_knots - 1 : ja.n_knots) + jb.n_knots -
                       (jb.mult[0] == 1 ? 2 : 1);
    const int n_u_knots = in_u ? joined : a->n_u_knots;
    const int n_v_knots = in_u ? a->n_v_knots : joined;
    require_room(answer, static_cast<long long>(n_u) * n_v * d, n_u_knots, n_v_knots, "join_surfaces_at_seam");
    log_surface(answer);
    if (in_u) {
        join_knots(answer->u_knots->knots, answer->u_knot_mult->mult, ja, jb);
        for (int i = 0; i < a->n_v_knots; ++i) {
            answer->v_knots->knots[i] = a->v_knots->knots[i];
            answer->v_knot_mult->mult[i] = a->v_knot_mult->mult[i];
        }
    } else {
        join_knots(answer->v_knots->knots, answer->v_knot_mult->mult, ja, jb);
        for (int i = 0; i < a->n_u_knots; ++i) {
            answer->u_knots->knots[i] = a->u_knots->knots[i];
            answer->u_knot_mult->mult[i] = a->u_knot_mult->mult[i];
        }
    }
    const double* va = a->bspline_vertices->vertices;
    const double* vb = b->bspline_vertices->vertices;
    double* out = answer->bspline_vertices->vertices;
    for (int i = 0; i < n_u; ++i)
        for (int j = 0; j < n_v; ++j) {
            const double* from = nullptr;
            // Past a's rows the index into b starts at 1, because b's row 0 is the seam row
            // already taken from a. With 4 rows in a, row 4 of the answer is row 1 of b.
            if (in_u)
                from = i < a->n_u_vertices ? va + (static_cast<long long>(i) * a->n_v_vertices + j) * d
                                           : vb + (static_cast<long long>(i - a->n_u_vertices + 1) * b->n_v_vertices + j) * d;
            else
                from = j < a->n_v_vertices ? va + (static_cast<long long>(i) * a->n_v_vertices + j) * d
                                           : vb + (static_cast<long long>(i) * b->n_v_vertices + j - a->n_v_vertices + 1) * d;
            for (int c = 0; c < d; ++c) out[(static_cast<long long>(i) * n_v + j) * d + c] = from[c];
        }
    answer->u_degree = a->u_degree;
    answer->v_degree = a->v_degree;
    answer->rational = a->rational;
    answer->vertex_dim = a->vertex_dim;
    answer->n_u_vertices = static_cast<decltype(answer->n_u_vertices)>(n_u);
    answer->n_v_vertices = static_cast<decltype(answer->n_v_vertices)>(n_v);
    answer->n_u_knots = static_cast<decltype(answer->n_u_knots)>(n_u_knots);
    answer->n_v_knots = static_cast<decltype(answer->n_v_knots)>(n_v_knots);
    answer->u_periodic = false;
    answer->v_periodic = false;
    answer->u_closed = false;
    answer->v_closed = false;
    // The joined knots are not classified here, and form 1 means not yet known, so BSU_find_form
    // will work the form out from the new net.
    answer->u_knot_type = BGE_knots_unclassified;
    answer->v_knot_type = BGE_knots_unclassified;
    answer->surface_form = 1;
    drop_mult_sums(answer);
    BSU_invalidate_eval_cache(reinterpret_cast<node*>(answer));
}

// How many insertions bring t to multiplicity p in one direction.
int insertions_to_degree(const direction& d, double t, bool* is_knot)
{
    int i = 0;
    *is_knot = BGE_locate_knot(&i, d.knots, d.n_knots, t);
    // A parameter that is not a knot needs all p insertions, a knot only what it lacks. For a
    // cubic that is 3 at a new parameter, 2 at a simple knot and 0 at multiplicity 3 or 4.
    if (!*is_knot) return d.degree;
    return std::max(d.degree - d.mult[i], 0);
}

// The insertions that clamp the work patch at the box, and the extraction
// that cuts it there: 0, or the failing insertion's status.
int clamp_at_box(NURBS_SURF_s* work, double u_low, double u_high, double v_low, double v_high)
{
    // The order is u low, u high, v low, v high, the same as in bounds below, so that 2 * dir +
    // end indexes both.
    int counts[4] = {};
    for (int dir = 0; dir < 2; ++dir) {
        const direction d = direction_of(work, dir == 0);
        const double low = dir == 0 ? u_low : v_low;
        const double high = dir == 0 ? u_high : v_high;
        bool low_is_knot = false;
        bool high_is_knot = false;
        counts[2 * dir] = insertions_to_degree(d, low, &low_is_knot);
        counts[2 * dir + 1] = insertions_to_degree(d, high, &high_is_knot);
        // The work patch is periodic only when the box covers the whole period. Its two ends are
        // then the same place on the surface, so the insertions are asked for at the low end
        // alone.
        if (d.periodic && low_is_knot && high_is_knot) counts[2 * dir + 1] = 0;
    }
    const bool in_u = counts[0] > 0 || counts[1] > 0;
    const bool in_v = counts[2] > 0 || counts[3] > 0;
    if (!in_u && !in_v) return 0;
    const int d = work->vertex_dim;
    const int pu = work->u_degree;
    const int pv = work->v_degree;
    // Rows grow by the insertions of the other direction before it is cut.
    // Counted in 64 bits: a buffer past one block is left to the insertion,
    // which takes its own block or refuses the work.
    const long long u_size = ((pu + 1LL) * (pu + 2) * d * (work->n_v_vertices + 2LL * pv)) / 2 + 2LL * pu;
    // Bicubic data with 4 vertices in the other direction and vertex_dim 3 gives 4 * 5 * 3 * 10 /
    // 2 + 6 = 306 doubles, which still fits on the stack; with vertex_dim 4 it gives 406 and takes
    // workspace.
    const long long v_size = ((pv + 1LL) * (pv + 2) * d * (work->n_u_vertices + 2LL * pu)) / 2 + 2LL * pv;
    const long long wanted = std::max(in_u ? u_size : 0LL, in_v ? v_size : 0LL);
    const int size = wanted <= BGE_most_block_doubles ? static_cast<int>(wanted) : 0;
    insertion_buffer buffer(size);
    const double bounds[4] = {u_low, u_high, v_low, v_high};
    // Each direction is finished, inserted at both ends and then cut, before the next one starts,
    // so v works on the smaller patch. Insertions in u leave the v knots alone, which keeps the
    // counts taken above valid.
    for (int dir = 0; dir < 2; ++dir) {
        if (counts[2 * dir] == 0 && counts[2 * dir + 1] == 0) continue;
        for (int end = 0; end < 2; ++end) {
            const int r = counts[2 * dir + end];
            if (r == 0) continue;
            const int status = BSU_insert_knots(work, work, bounds[2 * dir + end], r, dir == 0, buffer.data(), size);
            if (status != 0) return status;
        }
        // The box edges now have at least multiplicity p, so this second cut drops the outer
        // supports that the first one had to keep.
        extract_knot_box(work, work, u_low, u_high, v_low, v_high);
    }
    return 0;
}

}  // namespace

void BSU_extract_size(int* n_reals, int* n_u_knots, int* n_v_knots, const NURBS_SURF_s* surf, double u_low,
                      double u_high, double v_low, double v_high, bool clamp)
{
    int n_u = 0;
    int n_v = 0;
    extract_answer_size(&n_u, &n_v, n_u_knots, n_v_knots, surf, u_low, u_high, v_low, v_high, clamp);
    // An out-of-bounds box gives -1 reals like its other counts.
    *n_reals = n_u < 0 || n_v < 0 ? -1 : n_u * n_v * surf->vertex_dim;
}

// A box within the range is copied to the work surface, clamped there if asked and then copied to
// the answer. A box over a seam is split into two recursive calls whose results are joined.
int BSU_extract_region(NURBS_SURF_s* answer, const NURBS_SURF_s* source, double u_low, double u_high,
                       double v_low, double v_high, bool clamp, NURBS_SURF_s* work, int work_reals,
                       int work_u_knots, int work_v_knots)
{
    bool u_in = false;
    bool v_in = false;
    if (!check_region(&u_in, &v_in, &u_low, &u_high, &v_low, &v_high, source)) return 1;
    const direction u = direction_of(source, true);
    const direction v = direction_of(source, false);
    // Tested on the adjusted bounds. In a non-periodic direction a box such as 0.5 to 0.5 has no
    // span to copy and gives 1 without a report.
    if ((!u.periodic && u_high - u_low <= RES_angular()) || (!v.periodic && v_high - v_low <= RES_angular()))
        return 1;

    // Room for the whole source plus p insertions at both ends of both directions, as these are
    // made inside the work surface. A 4 x 4 bicubic with vertex_dim 3 needs 10 * 10 * 3 = 300
    // reals. At most two parameters become new knots in a direction, hence + 2.
    const int needed_reals = (source->n_v_vertices + 2 * source->v_degree) *
                             (source->n_u_vertices + 2 * source->u_degree) * source->vertex_dim;
    const int needed_u = source->n_u_knots + 2;
    const int needed_v = source->n_v_knots + 2;
    owned_surf own;
    // One capacity too small is enough to set the caller's work aside. The capacities are updated
    // along with the pointer because the recursive calls receive them and can then use the same
    // surface.
    if (work == nullptr || work_reals < needed_reals || work_u_knots < needed_u || work_v_knots < needed_v) {
        own.reset(BGE_create_nurbs_surf(needed_reals, needed_u, needed_v));
        work = own.get();
        work_reals = needed_reals;
        work_u_knots = needed_u;
        work_v_knots = needed_v;
    }

    // The first direction that crosses its seam, u before v, is split and the function returns
    // from inside the loop. If v crosses too, each recursive call splits it, which makes four
    // pieces in all.
    for (int dir = 0; dir < 2; ++dir) {
        const bool in_u = dir == 0;
        const direction& d = in_u ? u : v;
        if (!d.periodic || (in_u ? u_in : v_in)) continue;
        // Over the seam: the patches before and after it, joined.
        const double low = in_u ? u_low : v_low;
        const double high = in_u ? u_high : v_high;
        // Only the crossing direction differs between the two boxes. On a range of 2 to 6, the
        // interval 5 to 7.5 becomes 5 to 6 and 2 to 2 + 7.5 - 6 = 3.5.
        double a_box[4] = {u_low, u_high, v_low, v_high};
        double b_box[4] = {u_low, u_high, v_low, v_high};
        a_box[2 * dir] = low;
        a_box[2 * dir + 1] = d.end;
        b_box[2 * dir] = d.start;
        b_box[2 * dir + 1] = d.start + high - d.end;
        int reals = 0, nu = 0, nv = 0;
        BSU_extract_size(&reals, &nu, &nv, source, a_box[0], a_box[1], a_box[2], a_box[3], true);
        // The sizes are -1 for a piece out of bounds. The lower limit of 1 keeps the request
        // positive, and the extraction that follows reports the failure through its status.
        owned_surf a(BGE_create_nurbs_surf(std::max(reals, 1), std::max(nu, 1), std::max(nv, 1)));
        BSU_extract_size(&reals, &nu, &nv, source, b_box[0], b_box[1], b_box[2], b_box[3], true);
        owned_surf b(BGE_create_nurbs_surf(std::max(reals, 1), std::max(nu, 1), std::max(nv, 1)));
        // Both calls can share one work surface, since a has its own copy of the result before b
        // is begun.
        int status = BSU_extract_region(a.get(), source, a_box[0], a_box[1], a_box[2], a_box[3], true, work, work_reals,
                                        work_u_knots, work_v_knots);
        if (status == 0)
            status = BSU_extract_region(b.get(), source, b_box[0], b_box[1], b_box[2], b_box[3], true, work,
                                        work_reals, work_u_knots, work_v_knots);
        if (status == 1) {
            ERR_report(module_name, file_label, "BSU_extract_region", ERR_warning, 0,
                       in_u ? "Extraction fails at u_periodic seam" : "Extraction fails at v_periodic seam");
            return 1;
        }
        // A failed insertion passes its status on without the seam warning, and the answer is then
        // left unwritten.
        if (status == 0) join_surfaces_at_seam(answer, a.get(), b.get(), in_u);
        return status;
    }

    extract_knot_box(work, source, u_low, u_high, v_low, v_high);
    const int status = clamp ? clamp_at_box(work, u_low, u_high, v_low, v_high) : 0;
    if (status != 0) return status;
    // When the caller gave one record as both answer and work, the patch is already in place.
    if (answer != work) BSU__copy_clamping_ends(answer, work);
    return 0;
}

NURBS_SURF_s* BSU_extract_new_region(const NURBS_SURF_s* source, interval u, interval v, bool clamp)
{
    int n_reals = 0, n_u_knots = 0, n_v_knots = 0;
    // The box is passed unadjusted here and again below; both calls wrap and snap it by the same
    // check_region, so they agree on the piece.
    BSU_extract_size(&n_reals, &n_u_knots, &n_v_knots, source, u.low, u.high, v.low, v.high, clamp);
    if (n_reals <= 0 || n_u_knots <= 0 || n_v_knots <= 0) return nullptr;
    NURBS_SURF_s* data = BGE_create_nurbs_surf(n_reals, n_u_knots, n_v_knots);
    int status = 1;
    // A report that unwinds would lose the new data, so it is freed here and the exception goes
    // on. A plain pointer is used because on success the surface passes to the caller, who must
    // free it.
    try {
        status = BSU_extract_region(data, source, u.low, u.high, v.low, v.high, clamp, nullptr, 0, 0, 0);
    } catch (...) {
        BGE_free_nurbs_surf(data);
        throw;
    }
    if (status != 0) {
        BGE_free_nurbs_surf(data);
        return nullptr;
    }
    return data;
}
