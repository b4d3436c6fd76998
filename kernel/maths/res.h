// RES: the resolution of the modeller and the arithmetic of periodic
// parameters.
//
// `RES_linear()` is the tolerance for distances (metres), held per kernel
// thread; `RES_angular()` the tolerance for angles, parameters and knots; the
// modelling size is their quotient and the size box spans half of it each way
// on each axis. A null tolerance argument anywhere in the kernel means
// `RES_linear()`. The changing values are read through the functions below
// and written only by the setters, the module start and the thread routines.
#pragma once

#include "kernel/maths/vec.h"

#include <cmath>

// ---------------------------------------------------------------------------
// Fixed thresholds
// ---------------------------------------------------------------------------

// Relative tolerance for comparing near-equal reals and guarding
// denominators: 72 times 2^-52.
inline constexpr double RES_relative = 1.5987211554602254e-14;
// Floor below which a determinant or a squared length counts as zero.
inline constexpr double RES_tiny = 1e-36;
// Floor below which a coordinate difference or a component counts as zero.
inline constexpr double RES_small = 1e-18;
inline constexpr double RES_large = 1e18;
// The value used for an unbounded real.
inline constexpr double RES_huge = 1e36;
// The scale beyond which the root finders stop rescaling and polishing.
inline constexpr double RES_tera = 1e12;
// The largest accepted ten times the modelling size; a scale limit of the
// quartic root finder.
inline constexpr double RES_giga = 1e9;

// Values at session start.
inline constexpr double RES_default_linear = 1e-8;
inline constexpr double RES_default_angular = 1e-11;

// Accepted range of the angular precision, bounds included.
inline constexpr double RES_min_angular = 1e-11;
inline constexpr double RES_max_angular = 1e-5;

// Results of `RES_parm_interval_compare`.
inline constexpr int RES_intervals_equal = 0;
inline constexpr int RES_intervals_touch = 1;
inline constexpr int RES_intervals_disjoint = 2;
inline constexpr int RES_second_contains_first = 3;
inline constexpr int RES_first_contains_second = 4;
inline constexpr int RES_intervals_overlap = 5;
inline constexpr int RES_intervals_failed = 6;

// p and q are equal within `RES_relative`: |1 - q/p| <= `RES_relative` when
// |p| > |q|, |1 - p/q| <= `RES_relative` when |q| > |p|, and p == q exactly
// when their magnitudes are equal.
inline bool RES_equal_relative(double p, double q)
{
    const double ap = std::fabs(p);
    const double aq = std::fabs(q);
    if (ap > aq) return std::fabs(1.0 - q / p) <= RES_relative;
    if (aq > ap) return std::fabs(1.0 - p / q) <= RES_relative;
    return p == q;
}

// ---------------------------------------------------------------------------
// Current values
// ---------------------------------------------------------------------------

// The calling thread's linear resolution and its square: slot 0 while no
// kernel thread's value differs from the session's, else the slot of
// `PTH_self()`.
double RES_linear();
double RES_linear_squared();

// The value held in one slot (0 to 8) of the per-thread table; NULL_DOUBLE
// for an index outside it.
double RES_linear_of_thread(int thread);

// Number of kernel threads whose `RES_linear` differs from the session's.
int RES_thread_differs();

// The session's linear precision, the mirror of "ROLL_DATA" `linear_prec`.
double RES_session_linear();

double RES_angular();
double RES_angular_squared();
// The modelling size, `RES_linear` / `RES_angular`, ten times it and its
// reciprocal.
double RES_size();
double RES_ten_size();
double RES_ten_size_inverse();
// +-`RES_size()`/2 on each axis.
box RES_size_box();

// ---------------------------------------------------------------------------
// Setters
// ---------------------------------------------------------------------------

// Sets the angular precision and the modelling size that follows from it.
// 0 accepted; 1 below 1e-11; 2 above 1e-5; 3 when the calling thread's
// `RES_linear` exceeds 1e9 * precision * 0.1. A refusal is a mild internal
// report "Precision $f was supplied but not accepted" and changes nothing.
int RES_set_precision(double precision);

// Sets `RES_linear` of one slot (`thread`, 0 to 8, or below 0 the calling
// thread's) and, unless `thread_only`, the modelling size and size box. 0 done; 1 when
// length <= 0; 2 when `thread_only` is false while the threaded mode is on.
// A refusal is a mild internal report "Length scale $f was supplied but not
// accepted" and changes nothing. The interface's exit actions call it with
// (linear_prec, false, -1) to put the session value back.
int RES_set_length_scale(double length, bool thread_only, int thread);

// Sets the calling thread's `RES_linear` (thread slot only) for the
// guard's life and puts the previous value back on every exit, an unwind
// included.
class RES_linear_scope {
public:
    explicit RES_linear_scope(double length) : saved_(RES_linear())
    {
        if (saved_ != length) accepted_ = RES_set_length_scale(length, true, -1) == 0;
    }
    ~RES_linear_scope()
    {
        if (RES_linear() != saved_) RES_set_length_scale(saved_, true, -1);
    }
    RES_linear_scope(const RES_linear_scope&) = delete;
    RES_linear_scope& operator=(const RES_linear_scope&) = delete;

    // False when the length was refused (not positive): nothing changed.
    bool accepted() const { return accepted_; }

private:
    double saved_;
    bool accepted_ = true;
};

// Stores the session's linear precision.
void RES_set_session_precision(double value);

// True when length is at most half the session precision, or exceeds it by
// a relative amount of at most `RES_relative`.
bool RES_is_within_half_precision(double length);

// ---------------------------------------------------------------------------
// Periodic parameters (tolerance `RES_angular()`)
// ---------------------------------------------------------------------------

// Moves t by whole periods into [start, start + period); the result lies in
// [start - RES_angular, start + period - RES_angular). False, with a mild
// internal report "Parameter $f invalid, abort", when a 101st shift was
// needed; t then holds the value after it.
bool RES_pull_parm_into_zeroth(double& t, double start, double period);

// Moves t by whole periods towards [low, high]; true when it lies there
// (within `RES_angular`), false otherwise or after a failed shift.
bool RES_pull_parm_into_interval(double& t, double low, double high, double period);

// Moves an interval into the base period keeping its length (its high may
// pass the period end), or makes it the whole base period when it is a
// period long or longer. False when the pull of its low end failed.
bool RES_pull_interval_into_zeroth(interval& range, double start, double period);

// The relation of two parameter intervals, periodic unless period is
// NULL_DOUBLE: one of the `RES_intervals_...` codes above (6 on a failed
// pull, reported).
int RES_parm_interval_compare(interval a, interval b, double start, double period);

// a becomes the union of a and b. 0 done; 1 a failed pull; 2 disjoint
// periodic intervals. On 1 and 2 the failure is reported and a made null.
int RES_parm_interval_unite(interval& a, interval b, double start, double period);

// ---------------------------------------------------------------------------
// Module start and thread routines
// ---------------------------------------------------------------------------

// The module start (action 1; 2 stops): sets the domain hooks of the maths
// functions, every value above to its session default, and registers the
// thread routines below. 1 started, 2 already started, 3 stopped or an
// unknown action.
int RES_init(int action);

// Run before workers start: copies slot 0 into the workers' slots and counts
// them as differing unless the session value equals slot 0.
void RES_init_threads();

// Run when the workers have finished: no thread differs any more.
void RES_end_threads();
