// SOL: the shared solvers of the curve intersectors. This header holds the
// B-spline piece, a mutable work copy of a B-spline curve or function that
// the clipping solvers cut, restrict and join.
//
// The Bezier enclosures (hulls) are in kernel/solve/sol.h. kernel/README.md
// maps every prefix.
#pragma once

#include "kernel/construct/bge.h"
#include "kernel/data/ds.h"
#include "kernel/maths/vec.h"
#include "kernel/solve/sol.h"

// A piece of a B-spline: its knot record, its control vertices (coordinates
// multiplied by the weight, the weight last, when rational) and one parameter
// per vertex, the Greville abscissa of the vertex for the piece's own knots.
// A piece set up over a caller's vertex array does not own it but cuts
// rewrite it in place; `storage` is the one block the piece owns, or null.
struct SOL_bspline_piece {
    double* storage;
    BGE_knots knots;
    bool rational;
    int dimension;           // 2 or 3 for curves, 1 for functions
    int stride;              // doubles per vertex: dimension, plus the weight
    int vertex_count;
    double* vertex_parameters;
    double* vertices;
    double scale;            // a length carried for the caller
    double scale_squared;
    bool user_flag;          // carried for the caller
    bool work_flag;          // cleared at set-up, carried for the caller
};

// Sets `piece` up over the caller's `vertices` (not copied, not owned). The
// knots are distinct with `multiplicities`, or, with null multiplicities, an
// expanded list whose equal neighbours are merged. The vertex parameters go
// into `parameter_buffer` (not owned) or a new owned array. The piece is
// then clamped at the ends of its valid range (rewriting the caller's
// array) with its end codes kept. Degree at least 1 and positive weights are
// the caller's to ensure.
void SOL_bspline_piece_init(SOL_bspline_piece* piece, double* parameter_buffer, bool rational, int dimension,
                            int degree, int knot_count, const double* knots, const BGE_mult* multiplicities,
                            int vertex_count, double* vertices, bool periodic, double scale, bool user_flag);

// Frees the knot stores and `storage`; the piece then has no arrays, null
// counts and scale, and false flags.
void SOL_bspline_piece_free(SOL_bspline_piece* piece);

// `to` becomes a deep copy of `from` owning one block (vertices, then
// parameters).
void SOL_bspline_piece_copy(SOL_bspline_piece* to, const SOL_bspline_piece* from);

// Cuts `piece` at x, or with x null at distinct knot `knot_index`: side 0
// keeps the part after the cut, side 1 the part before; the kept part stays
// in place. `new_piece`, when not null, receives the other part in a block
// of its own; otherwise the other part is dropped and nothing is allocated
// for up to 24 insertions.
void SOL_bspline_piece_split(SOL_bspline_piece* new_piece, SOL_bspline_piece* piece, double x, int knot_index,
                             int side);

// Cuts at the last knot of the valid range keeping the part before, then at
// the first keeping the part after.
void SOL_bspline_piece_clamp_ends(SOL_bspline_piece* piece);

// Applies a band clip: code 1 or 3 cuts at range.low keeping the part after,
// 2 or 3 at range.high keeping the part before, each at the exact value in
// an end span and at the outer knot of its span otherwise. True when cut.
bool SOL_bspline_piece_restrict(SOL_bspline_piece* piece, int code, interval range);

// values[i] = the first `dimension` stored coordinates of vertex i dotted
// with `direction`.
void SOL_bspline_piece_project(double* values, const SOL_bspline_piece* piece, const vector& direction);

// The parameter range where the control polygon can lie in `band_1` along
// `direction_1` and, when `direction_2` is given, in `band_2` along it: a
// clip code 0 to 4 (4 with a null range). `buffer` holds one double per
// vertex. With `direction_1` null: the whole valid range and 0.
int SOL_bspline_piece_clip_to_slabs(interval* range, double* buffer, const SOL_bspline_piece* piece,
                                    const vector* direction_1, const vector* direction_2, interval band_1,
                                    interval band_2);

// `result` becomes `first` followed by `second` without its first vertex (the
// two meet there), in one owned block, with the knot vectors joined; `first`
// and `second` lose their arrays (null vertex counts). `result` may be one of
// them; its kind fields are the caller's to set.
void SOL_bspline_piece_join(SOL_bspline_piece* result, SOL_bspline_piece* first, SOL_bspline_piece* second);

// Shifts `second`'s knots and parameters so that it starts where `first`'s
// valid range ends, then joins them.
void SOL_bspline_piece_append(SOL_bspline_piece* result, SOL_bspline_piece* first, SOL_bspline_piece* second);

// ---------------------------------------------------------------------------
// Zeros of a vector B-spline function (sol_zeros.cpp)
//
// F(t), a B-spline function of dimension n on a piece, is searched for where
// |F(t)| <= eps, eps being the piece's `scale` and `user_flag` its points
// flag. Zeros go to a handler; the search ends with a result code: 0 zeros
// reported and accepted (or the parts of a split disagree), 1 F within eps
// everywhere, 2 F nowhere within eps (or the handler rejected what it got),
// 3 stopped (the handler said stop, the range collapsed, or refused data).
// ---------------------------------------------------------------------------

// A handler: `callback` (user data, type, kind, parameters) answers 0
// (accept), 1 (reject) or any other value (stop). Kind 1 carries one
// parameter (an isolated zero), kind 3 two (an interval where F is within
// eps). The type is a region code (`SOL_region_code`) or a point report type.
struct SOL_zero_handler {
    int (*callback)(void* data, int type, int kind, const double* parameters);
    void* data;
};

// The handler of one-valued searches: its callback takes the constant 1
// between the type and the kind.
struct SOL_scalar_zero_handler {
    int (*callback)(void* data, int type, int one, int kind, const double* parameters);
    void* data;
};

// The tolerance eps and the points flag: a part that converges is reported
// as one point.
struct SOL_zero_tolerance {
    double tolerance;
    bool points;
};

// The data of the periodic wrappers: the wrapped handler and the period.
struct SOL_periodic_data {
    SOL_zero_handler handler;
    double low;
    double high;
};
struct SOL_scalar_periodic_data {
    SOL_scalar_zero_handler handler;
    double low;
    double high;
};

// Searches F given by its control values (written into: pass a scratch
// copy), degree, knots (distinct with `multiplicities`, or a full list
// without) and periodic flag. Answers 2 when some coordinate keeps clear of
// eps, 1 when every control value is within eps, else the search's result;
// 3 without a call of the handler for data it cannot search (degree below
// 1, a weight not positive, an interior multiplicity above the degree, a
// vertex count that does not fit the knots, a dimension below 1).
int SOL_bspline_zeros(const SOL_zero_handler* handler, double* values, bool rational, int dimension, int degree,
                      int knot_count, const double* knots, const BGE_mult* multiplicities, int n_values,
                      bool periodic, const SOL_zero_tolerance* tolerance);

// Searches the piece F (recursively on its parts); changes F. The caller's
// handler record is never changed.
int SOL_bspline_zero_search(const SOL_zero_handler* handler, SOL_bspline_piece* f);

// True when for some coordinate every value (divided by its weight) is
// above eps, or every one below -eps.
bool SOL_bspline_separated(bool rational, int dimension, int n, const double* values, double eps);

// |v| of a one-valued control value; the sum of squares of a control value;
// whether control value `index` (or the first, end 0, or last, end 1) is
// within eps. Values are divided by their weights.
double SOL_control_abs(const SOL_bspline_piece* f, int index);
double SOL_control_norm_sq(const SOL_bspline_piece* f, int index);
bool SOL_control_value_small(const SOL_bspline_piece* f, int index);
bool SOL_end_value_small(const SOL_bspline_piece* f, int end);

// 0 when both end codes are own ends (1 or 2), 1 when only the start is, 3
// when only the end is, 2 when neither is.
int SOL_region_code(const SOL_bspline_piece* f);

// Splits F at an interior knot where it is clear of zero, tried
// centre-out: existing C0 breaks first, then other knots raised to full
// multiplicity (joined back when F is within eps just after them). The
// smaller side goes into `scratch`; *lower and *upper point at the parts.
// False, with `work_flag` set, when no knot serves.
bool SOL_split_at_knot(SOL_bspline_piece** lower, SOL_bspline_piece** upper, SOL_bspline_piece* scratch,
                       SOL_bspline_piece* f);

// Splits a piecewise-Bezier F at the first sample, inside the spans from
// distinct knot `first_span` to `end_span` (fractions of a span centre-out,
// then spans centre-out), where |F| exceeds eps. False when none does.
bool SOL_split_at_sample(SOL_bspline_piece** lower, SOL_bspline_piece** upper, SOL_bspline_piece* scratch,
                         SOL_bspline_piece* f, int first_span, int end_span);

// The clip directions of F (arrays of `dimension` reals): answers how many
// are set, 0 (clip nothing), 1 or 2.
int SOL_clip_directions(double* first, double* second, const SOL_bspline_piece* f);

// The 2d + 1 Bernstein coefficients of |P|^2 for the degree-d Bezier span of
// control values `values` (numerator, then the weight when rational).
void SOL_bezier_squared_norm(double* coefficients, bool rational, int dimension, int degree, const double* values);

// G = |F|^2 of a piecewise-Bezier F, a one-valued piece of degree 2d with
// tolerance eps^2, owning its block.
void SOL_squared_norm_function(SOL_bspline_piece* g, const SOL_bspline_piece* f);

// Decides G = |F|^2 by clipping against [-1, eps^2] and reports what is left.
int SOL_squared_norm_zeros(const SOL_zero_handler* handler, SOL_bspline_piece* g);

// Reports [knot first, knot last] of F as kind 3 of its region code (answer
// 1 without a call when both ends are own); the result code of the answer.
int SOL_report_zero_interval(const SOL_zero_handler* handler, const SOL_bspline_piece* f, int first, int last);
int SOL_report_zero_interval_scalar(const SOL_scalar_zero_handler* handler, const SOL_bspline_piece* f, int first,
                                    int last);

// The type of a point report from the region code and the clip code, and
// its parameter in [u0, u1].
int SOL_point_report_type(int region, int clip);
double SOL_point_report_parm(int type, double u0, double u1);

// Callbacks that pull each reported parameter into [low, high) of their
// `SOL_periodic_data` (or `SOL_scalar_periodic_data`) and pass the report on
// to the wrapped handler.
int SOL_periodic_handler(void* data, int type, int kind, const double* parameters);
int SOL_periodic_handler_scalar(void* data, int type, int one, int kind, const double* parameters);

// Work memory of `n` doubles for one scope: on the stack up to `local`
// doubles, a workspace block beyond, freed when the array goes out of scope.
template <int local>
class SOL_work_array {
public:
    explicit SOL_work_array(int n)
        : data_(n <= local ? local_
                           : static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * n, 2, nullptr)))
    {
    }
    ~SOL_work_array()
    {
        if (data_ != local_) DS_free(data_);
    }
    SOL_work_array(const SOL_work_array&) = delete;
    SOL_work_array& operator=(const SOL_work_array&) = delete;
    // The first of the `n` doubles.
    double* get() { return data_; }

private:
    double local_[local];
    double* data_;
};

// ---------------------------------------------------------------------------
// One-dimensional minimisation inside a bracket (sol_minimise.cpp)
// ---------------------------------------------------------------------------

// A real function of one real variable: writes f(x) into values[0] (and
// f'(x), f''(x) into values[1], values[2] as far as `order` asks and it
// can) and the highest order delivered into `status`, negative when the
// evaluation failed. `data` is the caller's, passed through.
using SOL_1d_fn = void (*)(double* values, int* status, int order, double x, void* data);

// Brent's refinement (parabolic steps with golden-section fall-back) of the
// bracket a < b < c with values f(a), f(b) > ... < f(c): 0 converged, with
// the smallest value found and its abscissa written; 4 an evaluation failed
// or 102 evaluations did not converge (outputs untouched). `scale` divides
// the value in the convergence test on the value when above 1e-18.
int SOL_brent_minimise(double* minimum, double* at, const double abscissae[3], const double values[3],
                       SOL_1d_fn fn, void* data, double scale);

// Evaluates f at the three abscissae (order 0) and refines: 4 when any
// evaluation fails (no refinement), else as `SOL_brent_minimise`.
int ISS_minimise_in_bracket(double* minimum, double* at, const double abscissae[3], SOL_1d_fn fn, void* data,
                            double scale);

// The minimum of f over the bracket a < b < c: 0 found (value and abscissa
// written), 4 when the callback fails at a bracket point, non-zero when the
// refinement does not converge. The tolerances are optional (null: the
// defaults): the absolute abscissa tolerance (the angular precision), the
// relative value tolerance (72 times the double epsilon) and the scale of
// the values (none: the value itself is compared).
int SOL_minimum_of_1d_fn(double* minimum, double* at, const double bracket[3], SOL_1d_fn fn, void* data,
                         const double* abscissa_tolerance, const double* value_tolerance, const double* value_scale);

// ---------------------------------------------------------------------------
// Bracketing a minimum of a function of one variable (sol_bracket.cpp)
//
// From a start point x0 in [lo, hi], three points a < b < c in [lo, hi]
// with f(b) below f(a) and f(c). Codes: 0 a bracket; 1 the minimum is at an
// end of [lo, hi] with a non-zero slope; 2 at an end with zero slope; 3 f
// is flat; 4 failure (a failed evaluation, or no bracket after the
// expansion's 200 steps). With codes 1 to 3 the three points are the one
// point settled on.
// ---------------------------------------------------------------------------

// Without derivatives: abscissae and values in `bracket` (a, b, c, fa, fb,
// fc), the abscissae increasing.
int SOL_find_bracket(double bracket[6], double x0, double lo, double hi, SOL_1d_fn fn, void* data);

// As `SOL_find_bracket`, abscissae and values apart. With `*derivatives`
// set the first derivatives at the three points go into `slopes`; it is
// cleared when the callback did not deliver them (`slopes` then left null).
int SOL_find_bracket_general(double abscissae[3], double values[3], double slopes[3], bool* derivatives, double x0,
                             double lo, double hi, SOL_1d_fn fn, void* data);

// ---------------------------------------------------------------------------
// B-spline strip intersection (sol_bspline_strip.cpp) and the B-curve/plane
// solver (sol_b_curve_plane.cpp)
// ---------------------------------------------------------------------------

struct node;
struct NURBS_CURVE_s;

// One curve piece as the strip intersector sees it. The caller fills
// `piece`, `level` 0, `cached` false, the shifts, `curve` and `normal`; the
// strip geometry (`direction`, `origin`, `across`, `along`) is derived from
// the piece and cached until the piece is clipped or split. The piece lies
// at its vertices plus (`u_shift`, `v_shift`, 0); the counts travel along
// for the caller. 2-D pieces take the z axis as their normal.
struct SOL_strip {
    SOL_bspline_piece* piece;
    int level;
    bool cached;
    vector direction;
    vector origin;
    interval across;
    interval along;
    int u_shift_count;
    double u_shift;
    int v_shift_count;
    double v_shift;
    node* curve;
    vector normal;
};

// One answer: a parameter interval on each curve. The caller's head cell
// holds the first item in `next`; the first item's `previous` is the head
// cell. Items are blocks of the current temporary frame.
struct SOL_strip_result {
    SOL_strip_result* next;
    SOL_strip_result* previous;
    interval interval_1;
    interval interval_2;
};

// Pieces longer than this many vertices take their work arrays from
// temporary memory rather than the stack.
inline constexpr int SOL_local_vertices = 180;

// Intersects the pieces of two coplanar strips, appending to and merging
// into the list under `results`. The strips are not changed. False when the
// last clip met a numerical failure (the list then holds what was found).
bool SOL_bspline_intersect(SOL_strip_result* results, const SOL_strip* strip_1, const SOL_strip* strip_2);

// The strip of the piece, from the cache when it is current: false when all
// control vertices coincide (or the piece is neither 2-D nor 3-D).
bool SOL_bspline_strip_dir_pt(SOL_strip* strip, vector* direction, vector* origin, interval* across,
                              interval* along);

// Whether the finished list shows the curves coinciding over both whole
// ranges: one item reaching both ends of each range (within the angular
// precision) and the curves passing the three-point test over the ranges.
bool SOL_bspline_whole_overlap(const SOL_strip_result* results, interval interval_1, interval interval_2,
                               node* curve_1, node* curve_2);

// The part of the B_CURVE between low and high as new NURBS data in the
// current frame; null when the extraction fails.
NURBS_CURVE_s* SOL_extract_b_curve_piece(node* b_curve, double low, double high);

// Sets `piece` up over a copy of the vertices of 2-D NURBS data (2 doubles
// each, 3 when rational), `user_flag` set, both ends clamped.
void SOL_bspline_piece_from_2d(const NURBS_CURVE_s* nurbs, double scale, SOL_bspline_piece* piece);

// The roots of the height of the problem's piece above the plane, as
// parameter intervals appended to and merged into the list under `roots`
// (`interval_2` null). Uses the problem's `piece`, `level` and `curve`;
// the problem is not changed.
void SOL_b_curve_plane(SOL_strip_result* roots, const SOL_strip* problem, node* plane);

// Frees every item of the list under the head cell; the head's `next`
// becomes null.
void SOL_free_strip_results(SOL_strip_result* head);

// Shared by the strip intersector and the B-curve/plane solver.

// The union of two intervals that overlap or lie closer than the angular
// precision; otherwise the null interval.
interval SOL__merge_intervals(interval a, interval b);

// Records a pair of intervals in the ordered list under `head` (null second
// intervals for a root list): merged into the first item whose intervals
// both merge with them, that item then absorbing every other item that
// merges with it; otherwise inserted before the first item whose upper end
// of `interval_1` lies above theirs, or appended.
void SOL__add_result(SOL_strip_result* head, interval interval_1, interval interval_2);

// Clips the piece's parameter range to where the curve's values, given by
// one distance per control vertex (of the vertex as a point, divided by its
// weight), can lie in `band`: a clip code with `range`, `ok` false on a
// numerical failure. A rational piece is clipped on the two numerators
// sum B_i w_i (d_i - band) against their half-bands in `work` (one double
// per vertex).
int SOL__clip_distances(interval* range, bool* ok, const SOL_bspline_piece& piece, const double* distances,
                        double* work, interval band);

// Where a piece is halved: the middle of its valid range (x, with its
// span), or, when the middle falls in a span that is neither the first nor
// the last, the knot starting that span (x null, its index).
void SOL__split_point(double* x, int* knot, const SOL_bspline_piece& piece);

// Vertex i of a piece as a point: divided by its weight when rational, z 0
// for a 2-D piece.
inline vector SOL__vertex_point(const SOL_bspline_piece& piece, int i)
{
    const double* v = piece.vertices + i * piece.stride;
    const double w = piece.rational ? v[piece.stride - 1] : 1.0;
    return {v[0] / w, v[1] / w, piece.dimension == 3 ? v[2] / w : 0.0};
}

// `to` becomes a copy of `from` whose piece is a deep copy in a new record
// of the current frame; `SOL__free_problem` frees that piece and record.
void SOL__copy_problem(SOL_strip* to, const SOL_strip* from);
void SOL__free_problem(SOL_strip* strip);

// Splits the strip's piece where `SOL__split_point` says: both strips one
// level deeper and not cached, `strip` keeping the later part and
// `new_strip` (its other fields copied, no cached geometry) the earlier.
// False when the piece is no longer than the angular precision.
bool SOL__split_problem(SOL_strip* new_strip, SOL_strip* strip);

// ---------------------------------------------------------------------------
// The temporary marks of a solver call: everything from the first mark is
// released on the way out, or, once the second is taken, only what lies
// between the two (results made after it stay in the caller's frame).
// ---------------------------------------------------------------------------
class SOL_work_marks {
public:
    SOL_work_marks() : first_(DS_temp_mark()) {}
    ~SOL_work_marks()
    {
        if (second_ != nullptr)
            DS_temp_clear_between(first_, second_, 1, nullptr, 0);
        else
            DS_temp_clear(first_);
    }
    SOL_work_marks(const SOL_work_marks&) = delete;
    SOL_work_marks& operator=(const SOL_work_marks&) = delete;
    void take_second() { second_ = DS_temp_mark(); }

private:
    node* first_;
    node* second_ = nullptr;
};
