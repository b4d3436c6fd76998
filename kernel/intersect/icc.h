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
