// ICC: curve/curve intersection and the small helpers of sampled problems.
#pragma once

// ---------------------------------------------------------------------------
// Sampling order and control-value tests (icc_sampling.cpp)
// ---------------------------------------------------------------------------

// The index of the k-th sample of n taken from the middle outwards: m = n/2,
// then m - 1, m + 1, m - 2, ... (k = n and beyond run outside 0 ... n - 1).
int ICC_centre_out_index(int n, int k);

// The number of parameters of a sampled problem of `kind`: 1 for kind 1, 3
// for 2, 2 for 3, 0 for any other kind.
int ICC_n_parms_of_kind(int kind);

// True when each of the n control points (d coordinates, then the weight
// when rational; coordinates stored multiplied by it) lies within
// `tolerance` of zero. True for n = 0.
bool ICC_control_values_near_zero(bool rational, int d, int n, const double* values, double tolerance);

// ---------------------------------------------------------------------------
// Crossings of an SP-curve with parameter lines of its surface
// ---------------------------------------------------------------------------

struct cvec;

// One crossing: the line's value, the curve parameter, whether the line is
// a constant-u line, whether the crossing is to be ignored, a position code
// (1 at an end of the curve) and the next record.
struct ICC_parm_line_crossing {
    double line_value;
    double t;
    unsigned char constant_u;
    unsigned char ignore;
    int position;
    ICC_parm_line_crossing* next;
};

// True when the crossings of the bounded SP-curve with the lines of
// constant u and constant v at the given values were found (list in work
// memory).
bool ICC_sp_curve_parm_lines(ICC_parm_line_crossing** out, int* status, int flag, const cvec* start, const cvec* end,
                             int n_u, int n_v, const double* u_values, const double* v_values);

// A bounded curve described as a parameter line of a surface: the constant
// value (null: none given), whether u is the constant parameter (else v),
// the degenerate-end code (0 the start lies on a degenerate boundary, 1 the
// end, 2 both, 3 neither) and whether the curve runs towards increasing
// parameter.
struct ICC_parm_line {
    double value;
    bool constant_u;
    int degenerate_end;
    bool increasing;
};

// ---------------------------------------------------------------------------
// Curve/curve intersection (icc_general.cpp)
// ---------------------------------------------------------------------------

struct bounded_curve;
struct box;
struct node;

// One intersection of two bounded curves; the list chains through `next`.
// The caller owns the head; later records and the cvec copies live in the
// current temporary frame.
struct ICC_result {
    cvec* cvec_1;     // the point on the first curve
    cvec* cvec_2;     // the point on the second curve
    int at_ends;      // 0 inside both, 1 at an end of the first, 2 of the second, 3 both
    int position_1;   // 0 inside, 1 start, 2 end, 3 both, 4 not worked out
    int position_2;
    int crossing;     // 3, 2 crossings by the sign of the triple product; 1, 0 touching; 4 unclassified
    ICC_result* next;
};

// Intersects two bounded curves on `surface` (or null) within `region`
// (null box: none), the parameter lines (or null) describing each as a
// parameter line of the surface: 0 no meeting, 1 points in the list, 2 an
// overlap, 4 failure (no method applied).
int ICC_intersect_bcurves(ICC_result* results, bounded_curve first, bounded_curve second, node* surface, box region,
                          const ICC_parm_line* parm_lines);
