// The resolution module: the linear resolution of each kernel thread, the
// angular precision, the modelling size and size box that follow from them,
// and the pulling and comparing of periodic parameters.
//
// Invariants:
// - slot i of `linear_squared` is the square of slot i of `linear`;
// - `size` = (the linear resolution last set for the session, or slot 0 at
//   start) / `angular`; `ten_size` = 10 times that quotient (rounded once),
//   `ten_size_inverse` its reciprocal, and the size box spans -`size`/2 to
//   +`size`/2 on each axis;
// - `thread_differs` counts the kernel threads whose slot differs from the
//   session value; while it is 0 every reader uses slot 0. It changes only
//   under lock 45 "RES_tolmod", or in the thread routines, which run while no
//   worker does;
// - a setter that refuses changes nothing; the shared values change only
//   while the threaded mode is off.
//
// States: not started -> started by `RES_init` (1); `RES_init` (2) stops.
// The values hold their session defaults from load, so the module answers
// sensibly before its first start.
#include "kernel/maths/res.h"

#include "kernel/base/err.h"
#include "kernel/base/pth.h"
#include "kernel/base/utl.h"
#include "kernel/maths/aga.h"

#include <algorithm>

namespace {

constexpr const char* module_name = "RES";
constexpr const char* file_label = "RES_CODE";
constexpr int tolmod_lock = 45;         // "RES_tolmod"
constexpr int pull_shift_limit = 100;   // the 101st shift fails

struct resolution_state {
    double linear[PTH_thread_count];
    double linear_squared[PTH_thread_count];
    int thread_differs;
    double session_linear;
    double angular;
    double angular_squared;
    double size;
    double ten_size;
    double ten_size_inverse;
    box size_box;
    bool started;
};

// Sets the modelling size, linear / angular, and what follows from it. Ten
// times the size is formed from the quotient before it is rounded to a
// double, so that the defaults give exactly 10000 and 1e-4.
void set_size(resolution_state& r, double linear, double angular)
{
    const double size = linear / angular;
    r.size = size;
    r.ten_size = static_cast<double>(static_cast<long double>(linear) / angular * 10.0L);
    r.ten_size_inverse = 1.0 / r.ten_size;
    const interval half{-size * 0.5, size * 0.5};
    r.size_box = {half, half, half};
}

// The session defaults.
resolution_state session_defaults()
{
    resolution_state r{};
    r.linear[0] = RES_default_linear;
    r.linear_squared[0] = RES_default_linear * RES_default_linear;
    r.session_linear = RES_default_linear;
    r.angular = RES_default_angular;
    r.angular_squared = RES_default_angular * RES_default_angular;
    set_size(r, RES_default_linear, RES_default_angular);
    return r;
}

// Held from load, so that readers before the first module start see the
// defaults too.
resolution_state res = session_defaults();

int reading_slot() { return res.thread_differs == 0 ? 0 : PTH_self(); }

bool threaded_mode_on() { return PTH_thread_system_running; }

// The three-way sign of d within tol.
int sign_within(double d, double tol)
{
    if (std::fabs(d) <= tol) return 0;
    return d > tol ? 1 : -1;
}

// One shift of a pull by a whole period; false, with the report, when it is
// the shift beyond the limit.
bool counted_shift(double& t, double by, int& count, const char* routine)
{
    t = t + by;
    count = count + 1;
    if (count > pull_shift_limit) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Parameter $f invalid, abort", t);
        return false;
    }
    return true;
}

// Comparison of two intervals taken as they are, within `RES_angular`.
int compare_plain(const interval& a, const interval& b)
{
    const double tol = res.angular;
    const int shh = sign_within(b.high - a.high, tol);
    const int sll = sign_within(b.low - a.low, tol);
    const int shl = sign_within(b.high - a.low, tol);
    const int slh = sign_within(b.low - a.high, tol);
    if (shh == 0 && sll == 0) return RES_intervals_equal;
    if (slh == 0 || shl == 0) return RES_intervals_touch;
    if (slh == 1 || shl == -1) return RES_intervals_disjoint;
    if (shh >= 0 && sll <= 0) return RES_second_contains_first;
    if (shh <= 0 && sll >= 0) return RES_first_contains_second;
    return RES_intervals_overlap;
}

// Combines the comparisons of the two pieces of a wrapping interval with
// the other interval, so that 4 means the wrapping one contains the other.
int combine_pieces(int r1, int r2)
{
    const auto either = [&](int code) { return r1 == code || r2 == code; };
    if (either(RES_intervals_failed)) return RES_intervals_failed;
    if (either(RES_intervals_overlap)) return RES_intervals_overlap;
    if (r1 == RES_intervals_disjoint && r2 == RES_intervals_disjoint) return RES_intervals_disjoint;
    if (either(RES_second_contains_first) || either(RES_intervals_equal)) return RES_intervals_overlap;
    if (either(RES_first_contains_second)) return RES_first_contains_second;
    if (either(RES_intervals_touch)) return RES_intervals_touch;
    return RES_intervals_failed;
}

}  // namespace

// ---------------------------------------------------------------------------
// Current values
// ---------------------------------------------------------------------------

double RES_linear() { return res.linear[reading_slot()]; }
double RES_linear_squared() { return res.linear_squared[reading_slot()]; }
double RES_linear_of_thread(int thread)
{
    if (thread < 0 || thread >= PTH_thread_count) return NULL_DOUBLE;
    return res.linear[thread];
}
int RES_thread_differs() { return res.thread_differs; }
double RES_session_linear() { return res.session_linear; }
double RES_angular() { return res.angular; }
double RES_angular_squared() { return res.angular_squared; }
double RES_size() { return res.size; }
double RES_ten_size() { return res.ten_size; }
double RES_ten_size_inverse() { return res.ten_size_inverse; }
box RES_size_box() { return res.size_box; }

// ---------------------------------------------------------------------------
// Setters
// ---------------------------------------------------------------------------

int RES_set_precision(double precision)
{
    int refusal = 0;
    if (precision < RES_min_angular) {
        refusal = 1;
    } else if (precision > RES_max_angular) {
        refusal = 2;
    } else if (RES_linear() > RES_giga * precision * 0.1) {
        // The modelling size would pass 1e8.
        refusal = 3;
    }
    if (refusal != 0) {
        ERR_report(module_name, file_label, "RES_set_precision", ERR_mild_internal, 0,
                   "Precision $f was supplied but not accepted", precision);
        return refusal;
    }
    res.angular = precision;
    res.angular_squared = precision * precision;
    set_size(res, RES_linear(), precision);
    return 0;
}

int RES_set_length_scale(double length, bool thread_only, int thread)
{
    int refusal = 0;
    if (length <= 0.0) {
        refusal = 1;
    } else if (!thread_only && threaded_mode_on()) {
        refusal = 2;
    }
    if (refusal != 0) {
        ERR_report(module_name, file_label, "RES_set_length_scale", ERR_mild_internal, 0,
                   "Length scale $f was supplied but not accepted", length);
        return refusal;
    }
    int slot = thread;
    if (slot < 0) slot = threaded_mode_on() ? PTH_self() : 0;

    if (thread_only && threaded_mode_on()) {
        const bool was = res.session_linear != res.linear[slot];
        const bool now = res.session_linear != length;
        if (was != now) {
            PTH_get_lock(tolmod_lock, module_name, "RES_set_length_scale", slot);
            res.thread_differs += now ? 1 : -1;
            PTH_free_lock(tolmod_lock);
        }
    }
    res.linear[slot] = length;
    res.linear_squared[slot] = length * length;
    if (!thread_only) set_size(res, length, res.angular);
    return 0;
}

void RES_set_session_precision(double value) { res.session_linear = value; }

bool RES_is_within_half_precision(double length)
{
    const double h = res.session_linear * 0.5;
    if (length <= h) return true;
    double e = 0.0;
    if (std::fabs(h) > std::fabs(length)) {
        e = std::fabs(1.0 - length / h);
    } else if (std::fabs(length) > std::fabs(h)) {
        e = std::fabs(1.0 - h / length);
    } else {
        return false;
    }
    return e <= RES_relative;
}

// ---------------------------------------------------------------------------
// Periodic parameters
// ---------------------------------------------------------------------------

bool RES_pull_parm_into_zeroth(double& t, double start, double period)
{
    const char* routine = "RES_pull_parm_into_zeroth";
    const double tol = res.angular;
    const double end = start + period;
    int count = 0;
    // A parameter within tolerance below the period end belongs to the start.
    while (t >= end || (t < end && end - t <= tol)) {
        if (!counted_shift(t, -period, count, routine)) return false;
    }
    while (t < start && start - t > tol) {
        if (!counted_shift(t, period, count, routine)) return false;
    }
    return true;
}

bool RES_pull_parm_into_interval(double& t, double low, double high, double period)
{
    const char* routine = "RES_pull_parm_into_interval";
    const double tol = res.angular;
    int count = 0;
    while (t >= high || high - t <= tol) {
        if (!counted_shift(t, -period, count, routine)) return false;
    }
    while (t < low && low - t > tol) {
        if (!counted_shift(t, period, count, routine)) return false;
    }
    return std::fabs(low - t) <= tol || std::fabs(high - t) <= tol || (low < t && t < high);
}

bool RES_pull_interval_into_zeroth(interval& range, double start, double period)
{
    const double length = range.high - range.low;
    if (std::fabs(length - period) <= res.angular || length - period > 0.0) {
        range = {start, start + period};
        return true;
    }
    double low = range.low;
    const bool pulled = RES_pull_parm_into_zeroth(low, start, period);
    range = {low, length + low};
    return pulled;
}

int RES_parm_interval_compare(interval a, interval b, double start, double period)
{
    if (period == NULL_DOUBLE) return compare_plain(a, b);

    const bool a_pulled = RES_pull_interval_into_zeroth(a, start, period);
    const bool b_pulled = RES_pull_interval_into_zeroth(b, start, period);
    if (!a_pulled || !b_pulled) {
        ERR_report(module_name, file_label, "RES_parm_interval_compare", ERR_mild_internal, 0,
                   "RES_pull_interval_into_zeroth failed, returning error");
        return RES_intervals_failed;
    }
    const double end = start + period;
    const bool a_wraps = a.high - end > res.angular;
    const bool b_wraps = b.high - end > res.angular;
    if (a_wraps != b_wraps) {
        const interval& wrapping = a_wraps ? a : b;
        const interval& other = a_wraps ? b : a;
        const int r1 = RES_parm_interval_compare({wrapping.low, end}, other, start, period);
        const int r2 = RES_parm_interval_compare({start, wrapping.high - period}, other, start, period);
        return combine_pieces(r1, r2);
    }
    return compare_plain(a, b);
}

int RES_parm_interval_unite(interval& a, interval b, double start, double period)
{
    const char* routine = "RES_parm_interval_unite";
    interval u = a;
    const bool periodic = period != NULL_DOUBLE;
    if (periodic) {
        const bool u_pulled = RES_pull_interval_into_zeroth(u, start, period);
        const bool b_pulled = RES_pull_interval_into_zeroth(b, start, period);
        if (!u_pulled || !b_pulled) {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                       "RES_pull_interval_into_zeroth failed, cannot unite two intervals");
            a = null_interval;
            return 1;
        }
        if (RES_parm_interval_compare(u, b, start, period) == RES_intervals_disjoint) {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                       "Disjoint priodic intervals, no union");
            a = null_interval;
            return 2;
        }
    }
    u.low = std::min(u.low, b.low);
    u.high = std::max(u.high, b.high);
    // A union longer than a period becomes the whole base period.
    if (periodic && !RES_pull_interval_into_zeroth(u, start, period)) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "RES_pull_interval_into_zeroth failed");
        a = null_interval;
        return 1;
    }
    a = u;
    return 0;
}

// ---------------------------------------------------------------------------
// Module start and thread routines
// ---------------------------------------------------------------------------

int RES_init(int action)
{
    if (action != 1) {
        if (action == 2) res.started = false;
        return 3;
    }
    if (res.started) return 2;

    AGA_set_domain_printer(UTL_debug_printer());
    AGA_set_domain_handler(UTL_init_option());

    res.angular = RES_default_angular;
    res.angular_squared = RES_default_angular * RES_default_angular;
    const int slot = reading_slot();
    res.linear[slot] = RES_default_linear;
    RES_set_session_precision(RES_default_linear);
    set_size(res, res.linear[slot], res.angular);
    res.linear_squared[slot] = res.linear[slot] * res.linear[slot];

    PTH_register_prestartroutine(RES_init_threads);
    PTH_register_finalroutine(RES_end_threads);

    res.started = true;
    return 1;
}

void RES_init_threads()
{
    const int workers = std::clamp(PTH_worker_count, 0, PTH_max_workers);
    for (int i = 1; i <= workers; ++i) {
        res.linear[i] = res.linear[0];
        res.linear_squared[i] = res.linear_squared[0];
    }
    res.thread_differs = res.session_linear == res.linear[0] ? 0 : workers;
}

void RES_end_threads() { res.thread_differs = 0; }
