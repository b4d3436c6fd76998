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

// ---------------------------------------------------------------------------
// B-surfaces from swept and spun profiles (bsu_sweep_spin.cpp)
//
// The profile is 3-D "NURBS_CURVE" data (`vertex_dim` 3, or 4 when
// rational). The target "NURBS_SURF" data has arrays of at least the sizes
// the sizing functions give; u is the profile's parameter and v the sweep or
// spin parameter on [0, 1]; vertices go v index fastest. Permanent target
// data is logged before it is written.
// ---------------------------------------------------------------------------

// Sizes of a sweep: (4 when cubic, else 2) x `vertex_dim` x `n_vertices`
// vertex values, the profile's knot count in u, 2 knots in v.
void BSU_sweep_size(int* n_vertex_values, int* n_u_knots, int* n_v_knots, const NURBS_CURVE_s* profile,
                    bool cubic);

// Fills `surface` with the profile moved along `sweep`: linear in v, or
// cubic with vertices at thirds. 0 done; 1, after the mild report
// "Unexpected curve dimension", when the profile is not 3-D (nothing written).
int BSU_sweep_curve(NURBS_SURF_s* surface, const NURBS_CURVE_s* profile, vector sweep, bool cubic);

// Sizes of a spin by the angle of sine `sn` and cosine `cs`: 4 (one
// segment) or 7 (two) x 4 x `n_vertices` vertex values, the profile's knot
// count in u, 2 or 3 knots in v.
void BSU_spin_size(const NURBS_CURVE_s* profile, int* n_vertex_values, int* n_u_knots, int* n_v_knots, double sn,
                   double cs);

// Fills `surface` with the profile turned about the line through
// `axis_point` along the unit `axis` by the angle of sine `sn` and cosine
// `cs` (a zero angle is a full turn): rational cubic circular arcs in v, one
// segment up to a half turn, else two. 0 done; 1 as for the sweep.
int BSU_spin_curve(NURBS_SURF_s* surface, const NURBS_CURVE_s* profile, vector axis_point, vector axis, double sn,
                   double cs);

// Writes the four homogeneous control points (x w, y w, z w, w) of the
// rational cubic arc from `start` (at `start_angle`) to `end` (at
// `end_angle`) with the end tangents of length the radius along the turn.
// False, after a mild report, for an arc of 240 degrees or more, whose
// inner weights would not be positive; nothing is then written.
bool BSU_arc_segment(double* out, vector start, double start_angle, vector start_tangent, vector end,
                     double end_angle, vector end_tangent);
