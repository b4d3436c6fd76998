// GM: the value records of the application interface that its argument
// checks know.
//
// The interface passes these records by address. Unlike the kernel's own
// `box`, which keeps one interval per axis, the interface's box keeps both
// corners, lows first. A logical is one byte holding 0 or 1.
#pragma once

using GM_LOGICAL_t = unsigned char;

struct GM_VECTOR_t {
    double x, y, z;
};

// A unit vector (checked by `GMU_check_VECTOR1`).
using GM_VECTOR1_t = GM_VECTOR_t;

struct GM_INTERVAL_t {
    double low, high;
};

struct GM_BOX_t {
    double low_x, low_y, low_z, high_x, high_y, high_z;
};

struct GM_UVBOX_t {
    double low_u, low_v, high_u, high_v;
};

struct GM_UV_t {
    double u, v;
};

struct GM_AXIS1_sf_t {
    GM_VECTOR_t location;
    GM_VECTOR1_t axis;
};

struct GM_AXIS2_sf_t {
    GM_VECTOR_t location;
    GM_VECTOR1_t axis;
    GM_VECTOR1_t ref_direction;  // perpendicular to the axis
};

// Tokens of a parameter record.
inline constexpr int GM_PARAM_form_first = 18000;  // form: 18000 to 18004
inline constexpr int GM_PARAM_form_last = 18004;
inline constexpr int GM_PARAM_bound_first = 18020;  // bound: 18020 to 18022
inline constexpr int GM_PARAM_bound_last = 18022;
inline constexpr int GM_PARAM_closure_first = 18040;  // closure: 18040 to 18042
inline constexpr int GM_PARAM_closure_last = 18042;

// The parameterisation of one direction of a curve or surface: its range,
// the forms at its low and high ends, how it is bounded and closed, and
// whether it is degenerate.
struct GM_PARAM_sf {
    GM_INTERVAL_t range;
    int low_form;      // 18000 to 18004
    int high_form;     // 18000 to 18004
    int bound;         // 18020 to 18022
    int closure;       // 18040 to 18042
    GM_LOGICAL_t degenerate;
};
