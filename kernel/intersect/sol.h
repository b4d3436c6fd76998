// SOL: the shared solvers of the curve intersectors. This header holds the
// B-spline piece, a mutable work copy of a B-spline curve or function that
// the clipping solvers cut, restrict and join.
#pragma once

#include "kernel/construct/bge.h"
#include "kernel/maths/vec.h"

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
