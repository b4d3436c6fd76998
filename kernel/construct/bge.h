// BGE work records of the constructors and intersectors: the knot-vector
// work record `BGE_knots` (distinct knots, multiplicities, degree and a code
// per end) with the cuts, joins and samples made on it, and the clipping of
// a control polygon to a band of values.
//
// The B-spline engine of the maths folder (kernel/maths/bge.h) holds the
// NURBS data and its evaluation; this header holds only work records, which
// live in temporary workspace of the current frame and are never nodes.
#pragma once

#include "kernel/maths/bge.h"
#include "kernel/maths/vec.h"

// End condition codes of `BGE_knots`.
inline constexpr int BGE_end_emptied = 0;   // the record was emptied by a join
inline constexpr int BGE_end_open = 1;      // an ordinary end
inline constexpr int BGE_end_periodic = 3;
inline constexpr int BGE_end_clamped = 4;   // made by `BGE_knots_clamp_at`
inline constexpr int BGE_end_split = 5;     // made by `BGE_knots_split`

// A knot vector in multiplicity form. `knots` and `mults` view an index
// range of the two stores (a cut moves the view, never the values); knot
// values in view strictly increase and every multiplicity is at least 1.
// With m + 1 the sum of the multiplicities in view, the expanded vector is
// t(0) ... t(m), there are m - degree control vertices and the valid range is
// [t(degree), t(m - degree)].
struct BGE_knots {
    double* knot_store;    // the block holding the knot values, kept for freeing
    BGE_mult* mult_store;  // the block holding the multiplicities
    BGE_mult degree;
    int n_knots;           // distinct knots in view
    double* knots;
    BGE_mult* mults;
    int start_code;
    int end_code;
};

// ---------------------------------------------------------------------------
// Knot-vector work record (bge_knots.cpp). Stores are workspace blocks of
// the current temporary frame; no operation reports an error.
// ---------------------------------------------------------------------------

// Fills `r` with fresh copies of `count` distinct knots and multiplicities;
// both end codes 3 when periodic, else 1.
void BGE_knots_init(BGE_knots* r, int degree, int count, const double* knots, const BGE_mult* mults,
                    bool periodic);

// Fills `r` from `n` (at least 1) expanded, non-decreasing knots, merging a
// knot into the previous distinct one when they are equal within
// `RES_relative` (opposite signs never merge); end codes as `BGE_knots_init`.
void BGE_knots_from_full(BGE_knots* r, int degree, int n, const double* full, bool periodic);

// `to` becomes a deep copy of `from` (fresh stores).
void BGE_knots_copy(BGE_knots* to, const BGE_knots* from);

// `to` becomes the knot vector of a product of two splines on `from`'s
// knots: same values, multiplicities raised by the degree, degree doubled.
void BGE_knots_product(BGE_knots* to, const BGE_knots* from);

// Frees both stores when they are not null; changes no field.
void BGE_knots_free(BGE_knots* r);

// The sum of the multiplicities in view minus the degree minus 1.
int BGE_knots_vertex_count(const BGE_knots* r);

// Writes up to `max` Greville abscissae (the k-th the average of t(k + 1)
// ... t(k + degree)); answers the copy index the walk ended on.
int BGE_knots_greville(double* out, const BGE_knots* r, int max);

// Divides `in` at its distinct knot `index` (x null) or at the new value x.
// after = false: `out` gets the part before the cut, `in` keeps the part
// after (its view starts at `index`); after = true the reverse, `in` keeping
// knots 0 ... index. The cut end of both gets multiplicity degree + 1 and code
// 5; `out` takes `in`'s old code at its other end. `out` gets fresh stores.
void BGE_knots_split(BGE_knots* out, BGE_knots* in, double x, int index, bool after);

// `out` becomes `a` followed by `b` (whose first knot is `a`'s last, which
// keeps `a`'s multiplicity less one); answers the new knot array. `a` and `b`
// are emptied afterwards (stores freed, counts null, codes 0); `out` may be
// one of them.
double* BGE_knots_join(BGE_knots* out, BGE_knots* a, BGE_knots* b);

// Clamps in place at distinct knot `index` (its value replaced by x unless
// x is null): multiplicity degree + 1, the view ending there (keep_before) or
// starting there, and that end's code 4. Allocates nothing; answers `r`.
BGE_knots* BGE_knots_clamp_at(BGE_knots* r, double x, int index, bool keep_before);

// Adds delta to every knot in view.
void BGE_knots_shift(BGE_knots* r, double delta);

// Writes n expanded knots from the first copy of distinct knot `index`,
// forwards (or backwards, in decreasing order); answers how many copies of
// the knot under way were written at the end (0 when it completed). n <= 0
// writes nothing; the walk stops at the end of the view.
int BGE_knots_expand(double* out, const BGE_knots* r, int index, int n);
int BGE_knots_expand_reversed(double* out, const BGE_knots* r, int index, int n);

// The span of x by bisection: lower bound (upper = false) the i in 0 ...
// n_knots - 2 with knots[i] <= x < knots[i + 1]; upper bound the j in 1 ...
// n_knots - 1 with knots[j - 1] < x <= knots[j].
int BGE_knots_locate_span(const BGE_knots* r, bool upper, double x);

// Where to insert x to cut the valid range, its low end (side 0) or high
// end (side 1) becoming x: the distinct knot of x's span (lower bound for
// side 0, upper for side 1) and x, or, when x lies within the angular
// precision of a distinct knot, that knot's index and value. The parameter
// is null (nothing to cut) when x lies within the angular precision of
// either end of the valid range or beyond it.
void BGE_knots_insertion_index(int* index, double* parameter, const BGE_knots* r, double x, int side);

// Where to cut when trimming to an interval whose low (upper = 0) or high
// (upper = 1) end is x: the located span index, and the null double (cut at
// that knot) when it bounds an interior span, else x (insert x and cut).
void BGE_knots_trim_cut(int* index, double* parameter, const BGE_knots* r, double x, int upper);

// The distinct-knot range without the end spans made by a cut (codes 4, 5);
// false with both outputs null when too few knots remain.
bool BGE_knots_inner_range(int* first, int* last, const BGE_knots* r);

// The distinct knots holding t(degree) and t(m - degree), and the valid
// interval between them.
int BGE_knots_first_index(const BGE_knots* r);
int BGE_knots_last_index(const BGE_knots* r);
interval BGE_knots_interval(interval* out, const BGE_knots* r);

// Per distinct knot of multiplicity equal to the degree, the index of the
// control vertex the curve passes through there; NULL_INT for the others.
void BGE_knots_breaks(int* out, const BGE_knots* r);

// Whether every knot between the ends of the valid range has multiplicity
// equal to the degree (each span a Bezier piece). An end knot of multiplicity
// degree + 1 counts as a break.
bool BGE_knots_is_bezier_form(const BGE_knots* r);

// ---------------------------------------------------------------------------
// Clipping control polygons to a value band (bge_clip.cpp)
// ---------------------------------------------------------------------------

// Results of the clips.
inline constexpr int BGE_clip_none = 0;
inline constexpr int BGE_clip_start = 1;
inline constexpr int BGE_clip_end = 2;
inline constexpr int BGE_clip_both = 3;
inline constexpr int BGE_clip_empty = 4;

// Shrinks the parameter range of the control polygon (parameters[i],
// values[i]) of a degree-d function from both ends to where its convex hull
// can lie within [lo, hi]: result 0 to 4 above, `out` the range (null on
// 4). `ok` false on a numerical failure (a hull edge too steep).
int BGE_clip_to_band(interval* out, bool* ok, int degree, int count, const double* parameters,
                     const double* values, double lo, double hi);

// The same for a function known only to lie between a lower and an upper
// envelope over the same parameters.
int BGE_clip_envelope_to_band(interval* out, int degree, int count, const double* parameters,
                              const double* upper, const double* lower, double lo, double hi);

// A band between two planes of one normal: the signed distance along
// `normal` from `origin` lies in [low, high]; a null bound is no bound.
struct BGE_plane_band {
    vector origin;
    vector normal;
    double low;
    double high;
};

// Where `point` lies against the band: 0 outside, 1 at the low bound, 2
// inside, 3 at the high bound (within the tolerances below and above). The
// signed distance goes to `distance` for 1 to 3, the null double for 0.
int band_position(double* distance, const BGE_plane_band* band, const vector& point, double tol_below,
                  double tol_above);

// ---------------------------------------------------------------------------
// Points filtered by a plane band (bge_band_filter.cpp)
// ---------------------------------------------------------------------------

struct cvec;
struct svec;

// The callback of `band_point_filter`: called with its data, the point's
// kind, its band class (1 at the low bound, 2 inside, 3 at the high bound),
// the caller's two values a and b, the point record (a cvec or an svec) and
// its signed distance; what it returns is the filter's answer.
using BGE_band_point_fn = int (*)(void* data, int kind, int band_class, double a, double b, const void* point,
                                  double distance);
struct BGE_band_callback {
    BGE_band_point_fn function;
    void* data;
};

// Which points the filter passes over: those outside the box (a null box
// tests nothing), of kind 1 or 2 when asked, and those at the low or high
// bound when asked; the tolerances of the band's low and high bounds.
struct BGE_band_filter {
    box bounds;
    double tol_below;
    double tol_above;
    bool skip_kind_1;
    bool skip_kind_2;
    bool skip_at_low;
    bool skip_at_high;
};

// Hands the point to the callback when the filter lets it through and it
// lies in the band (`band_position` with the filter's tolerances), and
// answers what the callback returns; 1 when the point is passed over.
int band_point_filter(const BGE_band_callback& callback, int kind, double a, double b, const cvec& point,
                      const BGE_plane_band& band, const BGE_band_filter& filter);
int band_point_filter(const BGE_band_callback& callback, int kind, double a, double b, const svec& point,
                      const BGE_plane_band& band, const BGE_band_filter& filter);
