// STD_CONVERT_SP_TO_BSPLINE: an SP-curve as a cubic B-curve within a
// tolerance.
//
// The SP-curve is sampled in model space at its breaks (the parameters
// where the Bezier pieces of its parameter-space B-curve meet) and at
// interior points of each span; a cubic is interpolated through the
// samples and checked at test points between them; spans that miss get
// more samples, and the round is repeated until every span passes or the
// samples would reach their cap.
//
// Invariants: work arrays sit on the stack up to 33 breaks and 256 samples
// and in workspace beyond, freed on every path; a B-curve that fails its
// check is deleted before the next round; the result is set only when a
// B-curve passed.
#include "kernel/construct/std.h"

#include "kernel/data/gds_copy.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/maths/spl.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "STD";
constexpr const char* file_label = "STD_CONVERT_SP_TO_BSPLINE";
constexpr int local_breaks = 33;
constexpr int local_samples = 256;
constexpr double snap = 1e-18;

node* as_node(void* p) { return static_cast<node*>(p); }

bool within_linear(vector a, vector b)
{
    vector d = a - b;
    for (double* c : {&d.x, &d.y, &d.z})
        if (std::fabs(*c) < snap) *c = 0.0;
    return dot(d, d) <= RES_linear() * RES_linear();
}

// Storage for n elements of T: `local` on the stack, a workspace block
// beyond, freed with the scope.
template <class T, int local>
class span_array {
public:
    explicit span_array(int n)
        : data_(n <= local ? local_ : static_cast<T*>(DS_alloc(static_cast<int>(sizeof(T)) * n, 2, nullptr))),
          guard_(data_ == local_ ? nullptr : data_)
    {
    }
    span_array(const span_array&) = delete;
    span_array& operator=(const span_array&) = delete;
    T& operator[](int i) { return data_[i]; }
    T* get() { return data_; }

private:
    T local_[local];
    T* data_;
    DS_block_scope guard_;
};

const NURBS_CURVE_s* parameter_curve(node* curve)
{
    if (curve == nullptr || DS_node_type(curve) != SP_CURVE_nt) return nullptr;
    B_CURVE_s* b = reinterpret_cast<SP_CURVE_s*>(curve)->b_curve;
    return b == nullptr ? nullptr : b->nurbs;
}

bool count_break(double, void* context)
{
    ++*static_cast<int*>(context);
    return true;
}

struct collected {
    double* breaks;
    int count;
};

bool collect_break(double t, void* context)
{
    auto* c = static_cast<collected*>(context);
    c->breaks[c->count++] = t;
    return true;
}

}  // namespace

double STD__pull_into_period(double x, double low, double high)
{
    if (low == NULL_DOUBLE || high == NULL_DOUBLE || !std::isfinite(x)) return x;
    const double period = high - low;
    if (!(period > 0.0)) return x;
    const double eps = RES_angular();
    // Whole periods at once: no loop over a far-away value.
    if (x >= high - eps) x -= (std::floor((x - (high - eps)) / period) + 1.0) * period;
    if (std::fabs(x - low) <= eps) return low;
    if (x < low) x += (std::floor((low + eps - x) / period) + 1.0) * period;
    if (x >= high - eps) x -= period;
    if (std::fabs(x - low) <= eps) return low;
    return x;
}

interval STD__sp_period_interval(node* curve, double t0, double t1)
{
    QCU_p_space_class p{};
    p.start = -1;
    QCU_classify_p_space(&p, curve);
    if (p.start != 0 || interval_is_null(p.range)) return null_interval;
    const double eps = RES_angular();
    if (t1 >= p.range.high - eps || t0 < p.range.low - eps) return p.range;
    return null_interval;
}

bool STD__sp_for_each_break(const NURBS_CURVE_s* data, double t0, double t1, interval period,
                            bool (*visit)(double t, void* context), void* context)
{
    if (!visit(t0, context)) return false;
    const double* knots = data->knots->knots;
    const BGE_mult* mults = data->knot_mult->mult;
    const int n = data->n_knots;
    const int d = std::max(1, static_cast<int>(data->degree));
    const double eps = RES_angular();
    const bool periodic = !interval_is_null(period);
    const double span = periodic ? period.high - period.low : 0.0;
    // The walk runs from t0 pulled into the base period; the breaks it
    // finds are moved back by the whole periods that the pull took off.
    const double t0p = periodic ? STD__pull_into_period(t0, period.low, period.high) : t0;
    const double shift = t0 - t0p;
    const double t1p = periodic ? STD__pull_into_period(t1, period.low, period.high) : t1;

    int i0 = 0, i1 = 0;
    const bool on_first = BGE_locate_knot(&i0, knots, n, t0p);
    BGE_locate_knot(&i1, knots, n, t1p);
    int first_in_period = 0, per_period = n;
    if (periodic) {
        int i_low = 0, i_high = 0;
        BGE_locate_knot(&i_low, knots, n, period.low);
        BGE_locate_knot(&i_high, knots, n, period.high);
        first_in_period = i_low;
        per_period = std::max(1, i_high - i_low);
        // The periods between t0's and t1's, the end index one period on
        // for each (the walk covers at most two).
        const double wraps = std::round((t1 - shift - t1p) / span);
        i1 += per_period * static_cast<int>(std::clamp(wraps, 0.0, 2.0));
    }
    // The walk never covers more than the knots of two periods.
    const int last = std::min(i1, (on_first ? i0 + 1 : i0) + 2 * n + 2);
    int sum = 0;
    int turns = 0;
    // The walk starts from t0: a first knot below it (t0 in the last span
    // of the period, the walk wrapped to its start) is already in the next
    // period.
    double previous_raw = t0p;
    double previous = t0;
    for (int j = on_first ? i0 + 1 : i0; j < last; ++j) {
        int index = j;
        if (periodic) index = first_in_period + ((j - first_in_period) % per_period + per_period) % per_period;
        if (index < 0 || index >= n) break;
        const double raw = knots[index];
        if (periodic && raw < previous_raw) ++turns;
        previous_raw = raw;
        const double value = raw + (periodic ? turns * span + shift : 0.0);
        const int before = sum;
        sum += mults[index];
        if (before / d < sum / d && std::fabs(value - previous) > eps)
            if (!visit(value, context)) return false;
        previous = value;
    }
    return visit(t1, context);
}

int STD__sp_count_breaks(node* curve, double t0, double t1, interval period)
{
    const NURBS_CURVE_s* data = parameter_curve(curve);
    if (data == nullptr) return 0;
    int count = 0;
    STD__sp_for_each_break(data, t0, t1, period, count_break, &count);
    return count;
}

void STD__sp_collect_breaks(node* curve, double t0, double t1, interval period, double* breaks)
{
    const NURBS_CURVE_s* data = parameter_curve(curve);
    if (data == nullptr) return;
    collected c{breaks, 0};
    STD__sp_for_each_break(data, t0, t1, period, collect_break, &c);
}

bool STD__check_spans(char* passed, double* ratios, node* b_curve, node* curve, double tolerance, int t,
                      const int* interior, const double* breaks)
{
    bool all = true;
    for (int i = 0; i < t; ++i) {
        const int n = interior[i] < 1 ? 3 : interior[i];
        const double h = (breaks[i + 1] - breaks[i]) / (n + 1);
        ratios[i] = -1.0;
        passed[i] = 1;
        for (int j = 0; j < n; ++j) {
            cvec c{};
            const int status = QCU_cvec_at_parm(&c, nullptr, 0, breaks[i] + h / 2 + j * h, curve);
            if (status != 0 && status != 1 && status != 3) continue;
            REL_cu_est_s estimate{};
            REL_est_parm_on_curve(&estimate, b_curve, c.pvec);
            cvec on{};
            int code = REL_cu_fail;
            if (!REL_to_curve(&on, &code, REL_orthogonal, &estimate, 0) ||
                (code != REL_cu_converged_normally && code != REL_cu_hit_boundary)) {
                passed[i] = 0;
                ratios[i] = std::max(ratios[i], 50.0);
                break;
            }
            const vector d = on.pvec - c.pvec;
            const double r = std::sqrt(dot(d, d)) / tolerance;
            if (r > 0.5) passed[i] = 0;
            ratios[i] = std::max(ratios[i], r);
        }
        if (passed[i] == 0) all = false;
    }
    return all;
}

int STD__refine_span_counts(int* interior, const char* passed, const double* ratios, int t)
{
    int total = t + 1;
    for (int i = 0; i < t; ++i) {
        if (passed[i] == 0) interior[i] += ratios[i] > 25.0 ? std::max(interior[i], 3) : 1;
        total += interior[i];
    }
    return total;
}

bool STD__sp_approx(node** result, node* curve, double t0, double t1, double tolerance, int allocation)
{
    if (parameter_curve(curve) == nullptr) return false;
    if (std::fabs(tolerance) <= RES_linear()) tolerance = RES_session_linear();
    const interval period = STD__sp_period_interval(curve, t0, t1);
    const int m = STD__sp_count_breaks(curve, t0, t1, period);
    if (m < 2) return false;
    int t = m - 1;
    const int cap = std::max(20 * (m + 1), local_samples);

    span_array<double, local_breaks> breaks(m);
    span_array<vector, local_breaks> points(m);
    span_array<vector, local_breaks> tangents(m);
    span_array<int, local_breaks> interior(m);
    span_array<char, local_breaks> passed(m);
    span_array<double, local_breaks> ratios(m);
    STD__sp_collect_breaks(curve, t0, t1, period, breaks.get());

    for (int i = 0; i < m; ++i) {
        vector values[2] = {null_vector, null_vector};
        cvec c{};
        const int status = QCU_cvec_at_parm(&c, values, 1, breaks[i], curve);
        if (status != 0 && status != 3) return false;
        points[i] = values[0];
        tangents[i] = MAT_normalise_scaled(values[1]);
        interior[i] = 0;
        passed[i] = 0;
        ratios[i] = -1.0;
    }
    const int closure = within_linear(points[0], points[t]) && !interval_is_null(period) ? 2 : 0;
    if (closure == 2 && t < 2) interior[0] = 1;
    if (t > 1 && within_linear(points[t], points[t - 1])) --t;
    if (t > 1 && within_linear(points[0], points[1])) {
        ERR_report(module_name, file_label, "STD__sp_approx", ERR_warning, 0,
                   "First segment looks a bit dodgy - kill it.");
        for (int i = 0; i < t; ++i) {
            breaks[i] = breaks[i + 1];
            points[i] = points[i + 1];
            tangents[i] = tangents[i + 1];
        }
        --t;
    }

    span_array<double, 3 * local_samples> samples(3 * (cap + 1));
    int planned = m;
    bool done = false;
    while (!done && planned < cap) {
        int count = 0;
        const auto add = [&](vector p) {
            samples[3 * count] = p.x;
            samples[3 * count + 1] = p.y;
            samples[3 * count + 2] = p.z;
            ++count;
        };
        for (int i = 0; i < t; ++i) {
            if (count + interior[i] + 2 > cap + 1) return false;
            add(points[i]);
            const double step = (breaks[i + 1] - breaks[i]) / (interior[i] + 1);
            for (int j = 1; j <= interior[i]; ++j) {
                vector p[1] = {null_vector};
                cvec c{};
                const int status = QCU_cvec_at_parm(&c, p, 0, breaks[i] + j * step, curve);
                if (status < 0 || status > 3) return false;
                add(p[0]);
            }
        }
        if (closure != 2) add(points[t]);

        // The SP-curve's end tangents are the end conditions of an open
        // curve, each as long as its end step (the derivative times the
        // span next to the end); a closing curve is periodic.
        const int code = closure == 2 ? SPL_end_periodic : SPL_end_derivative;
        const auto sample = [&](int i) { return vector{samples[3 * i], samples[3 * i + 1], samples[3 * i + 2]}; };
        const auto length = [](vector v) { return std::sqrt(dot(v, v)); };
        const vector start = closure == 2 ? null_vector : length(sample(1) - sample(0)) * tangents[0];
        const vector end = closure == 2 ? null_vector : length(sample(count - 1) - sample(count - 2)) * tangents[t];
        B_CURVE_s* made =
            SPL_interpolate_pvecs_new(samples.get(), count, start, code, end, code, nullptr, false, allocation);
        if (made == nullptr) return false;
        if (STD__check_spans(passed.get(), ratios.get(), as_node(made), curve, tolerance, t, interior.get(),
                             breaks.get())) {
            if (reinterpret_cast<SP_CURVE_s*>(curve)->sense == '-') {
                DS_log_if_old(as_node(made));
                made->sense = '-';
            }
            *result = as_node(made);
            done = true;
        } else {
            GDS_delete_node(as_node(made));
            planned = STD__refine_span_counts(interior.get(), passed.get(), ratios.get(), t);
        }
    }
    return done;
}
