// BSU: B-surface evaluation from "NURBS_SURF" data: the point and a matrix
// of partial derivatives at (u, v), with per-thread storage and a one-entry
// cache of the last located spans.
#pragma once

#include "kernel/data/ds.h"

// The one-entry span cache: the spans of the last cache-eligible evaluation
// of a permanent "NURBS_SURF" node, named by its tag (0: empty).
struct BSU_eval_cache_record {
    int tag;
    int vertex_offset;  // element index of the span's first control vertex
    int row_gap;        // elements from the end of one span row to the next
    int span_u;
    int span_v;
    double u_knots[18];
    double v_knots[18];
    bool u_bezier;
    bool v_bezier;
    bool u_on_right;
    bool v_on_right;
};
extern BSU_eval_cache_record BSU_eval_cache;

// Evaluates the surface at (u, v) into `result`: one vector of d doubles (d
// = `vertex_dim`, less one when rational) per derivative (i, j), ordered by
// v-order j from 0 to n_v (outer) and u-order i from 0 to n_u (inner); in
// triangular mode (n_u = n_v = n) i runs only to n - j. Rational surfaces
// get the true derivatives of every requested order, also above the
// degrees. The side flags select the span at a knot. Parameters outside the
// valid range are snapped by the span search, with its warnings. Returns 0.
// A triangular request with n_u != n_v is a severe error, which unwinds.
int BSU_lee_pt_and_deriv(double* result, const NURBS_SURF_s* surf, double u, double v, int n_u, int n_v,
                         bool triangular, bool u_on_right, bool v_on_right);

// Lays out the per-thread storage of every kernel thread and empties the
// span cache (module start).
void BSU_init_eval_cache();

// Empties the span cache when `n` is the permanent node it holds. Called
// for changed, replaced and freed surface data.
void BSU_invalidate_eval_cache(node* n);
