// BGE: the shared B-spline engine. Knot vectors in multiplicity form, the
// "NURBS_CURVE" and "NURBS_SURF" data with their arrays, knot location and
// Bezier spans, in-place de Boor steps and knot insertion in one span,
// Bernstein evaluation and the kernel's binomial table.
//
// Knots are stored distinct and strictly increasing, with a multiplicity per
// distinct knot; knots and parameters are compared with the absolute
// tolerance `RES_angular()`. Degree p, order k = p + 1.
//
// The knot work records and the clipping of control polygons are in
// kernel/construct/bge.h. kernel/README.md maps every prefix.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/maths/vec.h"

#include <cstdint>

using BGE_mult = std::int16_t;

// Knot-vector kind codes of `knot_type`, `u_knot_type` and `v_knot_type`.
inline constexpr int BGE_knots_unclassified = 1;
inline constexpr int BGE_knots_general = 2;
inline constexpr int BGE_knots_uniform = 3;
inline constexpr int BGE_knots_clamped_uniform = 4;
inline constexpr int BGE_knots_bezier = 5;
inline constexpr int BGE_knots_clamped = 6;

// Whether a kind code says the knot vector is clamped (4, 5 or 6), so that
// the curve or surface meets its end vertices at the range ends.
inline constexpr bool BGE_knot_type_is_clamped(int knot_type)
{
    return knot_type == BGE_knots_clamped_uniform || knot_type == BGE_knots_bezier ||
           knot_type == BGE_knots_clamped;
}

// ---------------------------------------------------------------------------
// Knot vectors in multiplicity form (bge_gen_utils.cpp)
// ---------------------------------------------------------------------------

// The distinct knot holding expanded position q: the first i at which
// m[0] + ... + m[i] exceeds q.
int BGE_knot_index_past(const BGE_mult* m, int q);

// m[0] + ... + m[i].
int BGE_mult_sum(const BGE_mult* m, int i);

// The first i with m[0] + ... + m[i] >= a (a = p + 1: the low end of the
// valid range).
int BGE_knot_index_from_start(int a, int n, const BGE_mult* m);

// The last i with m[i] + ... + m[n - 1] >= a (a = p + 1: the high end).
int BGE_knot_index_from_end(int a, int n, const BGE_mult* m);

// Writes u[lo] ... u[hi], each m[i] times, to `out`; returns the count.
int BGE_expand_knots(double* out, const BGE_mult* m, const double* u, int lo, int hi);

// The knot range and size of the piece between distinct knots lo and hi:
// the first and last distinct knots the piece uses, its vertex count and the
// copies of its first and last knots. A lo before the start of the valid
// range is a severe error (code 161), which unwinds.
void BGE_extract_init(const BGE_mult* m, int p, int lo, int hi, int* first, int* last,
                      int* n_vertices, int* first_mult, int* last_mult);

// The number of distinct vertices in one period, s = max(m[start], m[end]) +
// (sum of m) - 2k, and whether `span_index` lies in the last period of the
// vertex list (span_index + 1 >= n_vertices - s).
void BGE_periodic_step(bool* in_last_period, int* step, const BGE_mult* m, int n, int n_vertices,
                       int span_index, int k);

// Rebuilds the knots and multiplicities outside the valid range of a
// periodic knot vector whose valid range is already right, so that exactly
// k expanded knots run up to the start knot and k from the end knot. The
// arrays must have room for the result; *n becomes its distinct-knot count.
void BGE_complete_periodic_knots(double* u, BGE_mult* m, int* n, int k);

// The kind code 2 to 6 of a knot vector of degree p with n distinct knots.
int BGE_classify_knots(int p, int n, const double* u, const BGE_mult* m);

// ---------------------------------------------------------------------------
// Knot location and Bezier spans (bge_de_boor.cpp)
// ---------------------------------------------------------------------------

// Finds the span of degree p holding t, after wrapping t into the period
// (periodic) or snapping it into the valid range with a warning (others),
// and snapping it to a range end within the tolerance. At a knot, `on_right`
// selects the span to its right. Fills the span index (its first vertex),
// the multiplicities of its two knots and, when `local_knots` is not null,
// the 2p local knots (the span is [local(p-1), local(p)]). The span found
// always lies inside the valid range. True when both span knots have
// multiplicity at least p. `n_vertices` is not read.
bool BGE_is_bezier_span(int* span_index, double* local_knots, int* left_mult, int* right_mult,
                        const BGE_mult* mult, const double* knots, int n_knots, int p,
                        int n_vertices, double t, bool periodic, bool on_right);

// The span index alone, found as by `BGE_is_bezier_span`.
int BGE_span_of_parm(const BGE_mult* mult, const double* knots, int n_knots, int p, int n_vertices,
                     double t, bool periodic, bool on_right);

// *index: the first distinct knot not below t by more than the tolerance,
// or the last knot when t lies above all. True when t equals it within the
// tolerance.
bool BGE_locate_knot(int* index, const double* knots, int count, double t);

// Reduces the p + 1 rows of `dim` doubles in place so that row 0 holds the
// point of the span at t (local knots as above).
void BGE_de_boor_in_place(double* rows, int dim, int p, const double* local_knots, double t);

// Rewrites rows 0 to p + r - 1 into the vertices of the span after inserting
// t r times (all but the last vertex, which equals the last input row).
// `rows` holds the p + 1 span vertices with room for the whole de Boor
// triangle: (r + 1)(p + 1) - r(r - 1)/2 rows of `dim` doubles.
void BGE_insert_knot_in_span(double* rows, int dim, int p, const double* local_knots, double t,
                             int r);

// One insertion of t, `passes` times, to the right when `to_right` is set,
// else to the left. A minuscule knot difference is a severe error.
void BGE_insert_knot(double* rows, double* local_knots, double t, int passes, int p, int dim,
                     bool to_right);

// ---------------------------------------------------------------------------
// NURBS data (bge_nurbs.cpp)
// ---------------------------------------------------------------------------

// A new temporary "NURBS_CURVE" with vertex, knot and multiplicity arrays of
// the given sizes, vertices and knots null doubles, multiplicities the null
// integer, no sums. The scalar fields are the caller's to set.
NURBS_CURVE_s* BGE_create_nurbs_curve(int n_vertex_doubles, int n_knots);

// The same for "NURBS_SURF": vertices, u knots and multiplicities, v knots
// and multiplicities.
NURBS_SURF_s* BGE_create_nurbs_surf(int n_vertex_doubles, int n_u_knots, int n_v_knots);

// Enlarges the vertex array to `n_vertex_doubles` and the knot and
// multiplicity arrays to `n_knots` where they are smaller (NULL_INT: keep),
// keeping the old values and null-filling the rest; drops `knot_mult_sum`.
// Never shrinks an array and never changes `n_knots`.
void BGE_resize_nurbs_curve(NURBS_CURVE_s* curve, int n_vertex_doubles, int n_knots);

// Free the arrays, then the data node. Freeing surface data also empties the
// B-surface span cache when it holds this node.
void BGE_free_nurbs_curve(NURBS_CURVE_s* curve);
void BGE_free_nurbs_surf(NURBS_SURF_s* surf);

// NURBS curve data owned by a scope: freed when the scope ends, an unwind
// included, unless `release` handed it on; `reset` frees what was held
// (unless it is the new data) and holds the new.
class BGE_nurbs_curve_owner {
public:
    explicit BGE_nurbs_curve_owner(NURBS_CURVE_s* data = nullptr) : data_(data) {}
    ~BGE_nurbs_curve_owner() { reset(nullptr); }
    BGE_nurbs_curve_owner(const BGE_nurbs_curve_owner&) = delete;
    BGE_nurbs_curve_owner& operator=(const BGE_nurbs_curve_owner&) = delete;
    NURBS_CURVE_s* get() const { return data_; }
    void reset(NURBS_CURVE_s* data)
    {
        if (data_ != nullptr && data_ != data) BGE_free_nurbs_curve(data_);
        data_ = data;
    }
    NURBS_CURVE_s* release()
    {
        NURBS_CURVE_s* d = data_;
        data_ = nullptr;
        return d;
    }

private:
    NURBS_CURVE_s* data_;
};

// Make the arrays, then the data node, permanent.
void BGE_make_nurbs_curve_permanent(NURBS_CURVE_s* curve);
void BGE_make_nurbs_surf_permanent(NURBS_SURF_s* surf);

// A zeroed workspace block of `n_bytes` in the current temporary frame, and
// its release.
void* BGE_alloc(int n_bytes);
void BGE_free(void* block);

// Results of the NURBS data checks: 0 sound, else the first fault found.
enum BGE_nurbs_fault : int {
    BGE_nurbs_ok = 0,
    BGE_nurbs_missing_array = 1,      // a vertex, knot or multiplicity array is null
    BGE_nurbs_bad_vertex_dim = 2,     // not 1 to 4, or rational with fewer than 2
    BGE_nurbs_bad_counts = 3,         // degree below 0, fewer than p + 1 vertices or 2 knots
    BGE_nurbs_short_array = 4,        // an array holds fewer elements than the counts need
    BGE_nurbs_bad_multiplicity = 5,   // a multiplicity below 1
    BGE_nurbs_bad_mult_sum = 6,       // the multiplicities do not add up to n + p + 1
    BGE_nurbs_knots_not_increasing = 7,
    BGE_nurbs_empty_range = 8,        // the valid range holds no span
    BGE_nurbs_bad_knot_type = 9,      // not 1 to 6, or clamped while the knots are not
    BGE_nurbs_bad_weight = 10,        // a rational vertex's weight is not positive and finite
    BGE_nurbs_bad_knot_range = 11,    // the knot range or a span beyond what doubles resolve
};

// Checks one direction of NURBS data (also used for each direction of a
// surface) and the vertex array. Pure; reports nothing.
int BGE_check_nurbs_curve(const NURBS_CURVE_s* curve);
int BGE_check_nurbs_surf(const NURBS_SURF_s* surf);

// A fault of the checks above in words a user reads ("knots that do not
// increase", ...); "NURBS data of no known fault" for a code it does not know.
const char* BGE_nurbs_fault_text(int fault);

// The knot ranges (last knot less first, in each direction) over which the
// modeller's parametric tests resolve a B-curve or B-surface: data over a
// wider or narrower range passes the checks above (doubles resolve it),
// but its derivatives fall below the linear precision or its parameters
// below the angular one, so that a flat face looks degenerate and its
// edges off it. The received-body check refuses a part over such a range,
// naming the bound.
inline constexpr double BGE_usable_knot_range_low = 1e-9;
inline constexpr double BGE_usable_knot_range_high = 1e5;

// Whether each direction's knots span a usable range (data that fails the
// checks above answers true: those checks decide it).
bool BGE_nurbs_curve_range_usable(const NURBS_CURVE_s* curve);
bool BGE_nurbs_surf_range_usable(const NURBS_SURF_s* surf);

// ---------------------------------------------------------------------------
// Bernstein evaluation and the kernel binomial table (bge_bezier.cpp)
// ---------------------------------------------------------------------------

// Evaluates the Bernstein polynomial of `order` coefficients of `dim`
// doubles at x in [0, 1]: writes n + 1 rows of `dim` doubles, the value and
// its first n derivatives in x (rows above the degree are zero). `work`
// holds order x (dim + 2) doubles or is null (then a stack buffer, or a
// workspace block for large sizes).
void BGE_bezier_eval(double* out, double x, const double* coefficients, int order, int n, int dim,
                     double* work);
void BGE_bezier_eval_in(double* out, double x, const double* coefficients, int order, int n, int dim,
                        double* work);

// Fills the kernel binomial table, rows 0 to 25 (session start).
void BGE_init_binomial_table();

// binomial(row, column) as a double; rows above 25 are computed.
double BGE_binomial(int row, int column);

// binomial(row, column) for a row above 25, in `work` of column + 1 doubles.
double BGE_binomial_extend(int row, int column, double* work);

// ---------------------------------------------------------------------------
// Control-polygon boxes and direction cones (bge_box.cpp)
// ---------------------------------------------------------------------------
// Control points are `dim` doubles each; rational points are homogeneous
// (weight last) and count by their Cartesian point. Layouts without a z
// (2 non-rational, 2 or 3 rational) read z as 0, and a layout without y
// reads y as 0.

// The control vertices that influence the distinct-knot range first ...
// last of one direction (degree p): the window's first vertex and count,
// from the extraction set-up; first = NULL_INT is the whole direction. False
// when the range is unsuitable: first < 0, last < first, last >= n_knots, or
// last past the end of the valid range (the set-up would walk off the
// knots). A first knot before the valid range is the set-up's severe error.
bool BGE_vertex_window(int* first_vertex, int* count, const BGE_mult* m, int p, int n_knots, int n_vertices,
                       int first, int last);

// The box of the n control points (n >= 1).
box BGE_box_of_vertices(int n, int dim, const double* points, bool rational);

// Widens `b` by the n control points; the layouts without z leave its z
// interval as it is.
void BGE_extend_box_by_vertices(box* b, int n, int dim, const double* points, bool rational);

// Widens `b` by the point (x, y, z).
void BGE_extend_box_by_point(box* b, double x, double y, double z);

// The box of a chain of (n - 1) / d Bezier segments of degree d sharing
// their ends: the segment ends and the midpoints of the control legs, which
// is tighter than the box of the points. Rational points, d <= 1 or an n
// that is no such chain give `BGE_box_of_vertices`; a non-rational layout
// other than 2 or 3 values gives the null box.
box BGE_box_of_bezier_polygon(int n, int dim, const double* points, bool rational, int d);

// Widens the cone (empty: null cosine) to contain the direction v.
void BGE_extend_direction_cone(direction_cone* cone, vector v);

// True when the last value of each of the n groups of s values lies within
// `RES_linear` of the first group's (all weights of a rational polygon
// equal, with s = dim).
bool BGE_weights_equal(const double* values, int n, int s);

// The two halves of the midpoint-refined polygon of n points of 3 values (4
// when rational): the first n points, and the n points ending at the last.
void BGE_split_polygon(double* first, double* second, const double* polygon, bool rational, int n);

// 2^levels polygons of n points each, by repeated midpoint splitting,
// written one after the other into `out` (logged when permanent). An `out`
// too short for them is a severe error, which unwinds.
void BGE_refine_polygon(BSPLINE_VERTICES_s* out, const double* polygon, bool rational, int n, int levels);

// ---------------------------------------------------------------------------
// Polynomial forms (bge_poly.cpp)
// ---------------------------------------------------------------------------

// Rows and columns of the Bernstein-power matrix: degrees up to 9.
inline constexpr int BGE_power_matrix_size = 10;

// M[i][j], i, j = 0 ... d: the coefficient of x^i in (x - a)^j (b - x)^(d - j),
// with a and b first divided by max(|a|, |b|) when `normalise` is set.
// `binomials` is a flat table (row r from element r (r + 1) / 2) covering
// row d. A degree outside 0 ... 9 is a severe error, which unwinds.
void BGE_bernstein_power_matrix(double (*matrix)[BGE_power_matrix_size], int d, double a, double b, bool normalise,
                                const double* binomials);

// One entry M[i][j] from the powers a^0 ... a^d and b^0 ... b^d.
double BGE_bernstein_power_entry(int d, int i, int j, const double* a_powers, const double* b_powers,
                                 const double* binomials);

// A new "VECTOR_VALUES" (or "REAL_VALUES") node of n null vectors (doubles),
// temporary when `temporary` is set, else permanent; null when n <= 0.
VECTOR_VALUES_s* BGE_alloc_null_vectors(int n, bool temporary);
REAL_VALUES_s* BGE_alloc_null_reals(int n, bool temporary);

// Whether one rational Bezier span of order 3 to 10 (homogeneous control
// points x w, y w, z w, w) traces an arc of a circle: 0 with its centre,
// plane normal and radius; 1 otherwise (outputs null), also for a weight
// that is not positive, a cubic whose inner control points lie behind its
// ends, an order above 10 and a radius above ten times the modelling size.
int BGE_circle_of_span(vector* centre, vector* normal, double* radius, int order, const double* points);

// ---------------------------------------------------------------------------
// Knot insertion into one direction of NURBS data (bge_insert_knots.cpp)
// ---------------------------------------------------------------------------
// The engine behind `BCU_insert_knots` and `BSU_insert_knots`: a direction
// of distinct knots with multiplicities over a table of rows, a row being a
// curve vertex, a whole u row of a surface mesh, or a v column gathered
// with a stride.

// A table of rows: element e of row i lies at
// base + i * row_stride + (e / dim) * group_stride + e % dim, for e below
// groups * dim.
struct BGE_row_table {
    double* base;
    long long row_stride;
    int groups;
    long long group_stride;
    int dim;
};

// How the wrapped copies of a periodic direction are refreshed: by a vertex
// count (curves) or by a direction flag (surface rows and columns).
enum class BGE_wrap_kind { by_count, by_flag };

// One insertion of t, r times. The source is read whole before the target
// is written, so both may be the same data. The caller logs the target.
struct BGE_insertion {
    int degree;
    bool periodic;
    int n_knots;
    const double* knots;
    const BGE_mult* mult;
    int n_rows;
    BGE_row_table source;
    BGE_row_table target;
    int target_rows;           // rows the target's vertex array holds
    double* target_knots;
    BGE_mult* target_mult;
    int target_knot_room;      // entries the target's knot and multiplicity arrays hold
    BGE_wrap_kind wrap;
    const char* module;        // names carried by the reports
    const char* file;
    const char* routine;
    // The range check of the data: 0 accepts t on the side given.
    int (*check_in_range)(double t, bool on_right, const void* data);
    const void* data;
    // Results on success.
    int new_n_knots;
    int new_n_rows;
    int knot_type;
};

// The most doubles one workspace block may hold, and the most entries a
// count of NURBS data (vertices, knots, degree) holds: its fields are 16-bit.
inline constexpr long long BGE_most_block_doubles = DS_max_allocation_bytes / static_cast<long long>(sizeof(double));
inline constexpr int BGE_most_count = INT16_MAX;

// The doubles of the work block an insertion into rows of w doubles needs:
// 2p local knots and the de Boor triangle of the span. In 64 bits: a high
// degree, or a surface row of many vertices, passes an int.
long long BGE_insertion_work_size(int degree, long long w);

// A block of `needed` doubles: `given` when it is not null and holds that
// many, else one taken here and owned by `owner`. Null, with nothing taken,
// when `needed` passes what one block may hold: the caller refuses the work.
double* BGE_work_block(DS_block_scope& owner, double* given, long long given_size, long long needed);

// Inserts t r times: 0 done (results filled); 1, after the class-5 warning
// "Illegal knot multiplicity", when a knot would exceed its limit (p inside
// the range, p + 1 at a clamped end); 1, after a class-5 warning, when the
// work block would pass what one block may hold or the result would have
// more than BGE_most_count rows or knots; the range check's nonzero result
// when it rejects t. Nothing is written on a refusal. A target whose arrays
// are too short is a severe error, which unwinds before any write. A missing
// or short work block is replaced by one of its own, freed on every path.
int BGE_insert_knots_in_direction(BGE_insertion* job, double t, int r, double* work, int work_size);

// ---------------------------------------------------------------------------
// Polynomial basis conversion (bge_basis.cpp)
// ---------------------------------------------------------------------------
// A coefficient is a row of w doubles; one segment has n of them, degree
// n - 1, parameter in [0, 1]. Every conversion passes through the Bezier
// form, so any pair of kinds describes the same polynomial. A kind outside
// 0 to 3, or the Hermite kind with n other than 4, is a severe internal
// error (class 1) raised before anything is allocated or written.

inline constexpr int BGE_basis_bezier = 0;       // b_0 ... b_d, Bernstein coefficients
inline constexpr int BGE_basis_hermite = 1;      // P0, P1, T0, T1 of a cubic
inline constexpr int BGE_basis_power = 2;        // a_0 ... a_d of sum a_i t^i
inline constexpr int BGE_basis_derivatives = 3;  // value and derivatives 1 ... d at t = 0

// A new array (`DS_alloc`) of n_segments segments of n rows of w doubles,
// each converted from kind `from` to kind `to`.
double* BGE_convert_curve_basis(int from, int to, int w, int n, int n_segments, const double* coefficients);
// A new array of na x nb patches (na fastest), each nv rows of nu
// coefficients of dim doubles (v slowest), converted in both directions.
// Hermite patches are stored as corners, u tangents, v tangents and twists
// unless `tensor_order` says they are laid out as a tensor product already.
double* BGE_convert_surface_basis(int from, int to, int dim, int nu, int nv, int na, int nb,
                                  const double* coefficients, bool tensor_order);
// Converts one segment of n rows of w doubles into `out`.
void BGE_convert_basis(double* out, int from, int to, int w, int n, const double* in);
// Converts one patch into `out` (see `BGE_convert_surface_basis`).
void BGE_convert_patch_basis(double* out, int from, int to, int dim, int nu, int nv, const double* in,
                             bool tensor_order);
// A new copy (`DS_alloc`) of a 4 x 4 Hermite patch of dim-double
// coefficients reordered between the stored grouping and tensor order (the
// reordering is its own inverse).
double* BGE_hermite_to_tensor(const double* patch, int nu, int nv, int dim);
double* BGE_hermite_from_tensor(const double* patch, int nu, int nv, int dim);
// The conversions to and from the Bezier form of one segment (n rows of w
// doubles; the Hermite ones need n = 4).
void BGE_bezier_from_hermite(double* out, int w, int n, const double* in);
void BGE_bezier_from_power(double* out, int w, int n, const double* in);
void BGE_bezier_from_derivatives(double* out, int w, int n, const double* in);
void BGE_hermite_from_bezier(double* out, int w, int n, const double* in);
void BGE_power_from_bezier(double* out, int w, int n, const double* in);
void BGE_derivatives_from_bezier(double* out, int w, int n, const double* in);

// ---------------------------------------------------------------------------
// Knot-removal steps (bge_knot_removal.cpp)
// ---------------------------------------------------------------------------
// Control points are rows of `dim` doubles with one removal mark (byte) per
// row; a live position counts only rows whose mark is 0. The knot at
// expanded position k is the distinct knot whose running sum of
// multiplicities first exceeds k (multiplicity-0 knots are passed over).
// Callers ask only for positions inside the arrays whose denominators are
// positive.

// With a the knot at position i and b that at i + n (n = degree + 1):
// (b - a) / (u - a) for the left side (0), (b - a) / (b - u) for the right
// side (1).
double BGE__removal_weight(int i, double u, const double* knots, const BGE_mult* mult, int n, int side);

// Fills `out` with the points of one removal pass: row 0 the control point
// at live position start - e (e = +1 left, -1 right), then for each
// position k from start to end (by e) (1 - x) row + x P_k with x the
// removal weight at k. The number of rows after row 0, also in `*count`;
// -1 (count 0, nothing written) when the pass cannot reach `end`.
int BGE__removal_points_one_side(int* count, double* out, int start, int end, const double* vertices,
                                 const unsigned char* marks, double u, const double* knots, const BGE_mult* mult,
                                 int n, int dim, int side);

// Accepts the removal of one copy of distinct knot `knot_index` when the
// left pass's point after `left` lies within `tolerance` of `right` and the
// right pass's point after `right` within it of `left` (squared distances
// over all `dim` coordinates; equality passes): marks the point at live
// position `position` removed, stores `left` at position - 1 and `right`
// at position + 1 (positions counted before the mark) and lowers the
// multiplicity. 1 accepted, 0 refused with nothing changed.
int BGE__commit_knot_removal(double* vertices, unsigned char* marks, BGE_mult* mult, const double* left,
                             const double* right, int position, int knot_index, int dim, double tolerance);

// The array row of live position `position` (marks scanned from the start).
int BGE__live_row(const unsigned char* marks, int position);

// ---------------------------------------------------------------------------
// Cubic arcs (kernel/construct/bge_approx.cpp): a circular or elliptic arc
// as n equal-angle cubic Bezier pieces joined with continuous tangents
// (interior knots double), n the number of quarter turns it spans times
// (e + 1) for e extra subdivisions. The arrays hold 2n + 2 vertices of 3
// doubles (room: 8e + 10) and n + 1 distinct knots (room: 4e + 7).
// ---------------------------------------------------------------------------

// The arc's angles: [t0, t1], or [2 pi - t1, 2 pi - t0] when `sense` is
// false (clockwise).
interval BGE_arc_angles(double t0, double t1, bool sense);
// The piece count n, the step phi = delta / n and the handle factor k of an
// arc of delta radians; `*closed` when it is a whole turn. False, with n 0,
// for an arc no longer than the angular precision.
bool BGE_arc_piece_count(int* n, double* step, double* factor, bool* closed, double delta, int e);
// The handle factor of a piece of x radians (x at most pi/2): the table
// value at a tabled angle, else the fitted quadratic of its interval; the
// null double above pi/2.
double BGE_arc_handle_factor(double x);
// The 2n + 2 vertices about the origin (unit start direction u, unit
// in-plane direction v of travel, radius r) and the knots theta0 x 4,
// theta0 + phi ... x 2, theta0 + n phi x 4.
void BGE_arc_vertices(double* vertices, vector u, vector v, double radius, int n, double step, double factor);
void BGE_arc_knots(double* knots, BGE_mult* mults, double theta0, int n, double step);

// The elliptic arc about `centre` (unit normal N, unit x-axis X, radius r
// along X, second radius R) from θ0 to θ1, mirrored as `BGE_arc_angles`
// does when `sense` is false: its vertices, distinct knots and
// multiplicities, and whether it is a whole turn. An arc no longer than
// the angular precision gives counts 0. A first vertex further than
// `RES_linear` from `start` is a mild report "not equal at start $v $v".
void BGE_cubic_ellipse(int* n_vertices, double* vertices, int* n_knots, double* knots, BGE_mult* mults,
                       bool* closed, vector centre, vector x_axis, vector normal, double radius_x,
                       double radius, vector start, double theta0, double theta1, bool sense, int e);
