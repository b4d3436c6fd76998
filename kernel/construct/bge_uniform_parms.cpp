// Uniform sampling parameters for the B-curve sampler: n + 1 parameters
// k / n on [0, 1], with both ends exact, held on the stack for up to 25
// values and in work memory beyond, which is released with the record on
// every way out; and the sampler they feed, which bounds one coordinate of
// the B-curve's points at the parameters.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/bge.h"

#include <cmath>

namespace {

constexpr const char* module_name = "BGE";
constexpr const char* file_label = "BGE_UNIFORM_PARMS";

}  // namespace

BGE_uniform_parms::BGE_uniform_parms(int n)
{
    if (n < 1) return;
    count_ = n + 1;
    values_ = count_ <= local_size ? local_
                                   : static_cast<double*>(BGE_alloc(count_ * static_cast<int>(sizeof(double))));
    for (int k = 0; k < n; ++k) values_[k] = static_cast<double>(k) / n;
    values_[0] = 0.0;
    values_[n] = 1.0;
}

BGE_uniform_parms::~BGE_uniform_parms()
{
    if (allocated()) BGE_free(values_);
}

int BGE__uniform_parms_interval(interval* out, int n, void* data, void* extra)
{
    if (n < 1) {
        // Too few intervals: k / n would divide by zero and both ends would
        // share one slot.
        ERR_report(module_name, file_label, "BGE__uniform_parms_interval", ERR_mild_internal, 0,
                   "Number of sampling intervals $d is below 1", n);
        return 0;
    }
    const BGE_uniform_parms parms(n);
    return CNS_sample_at_parms(out, parms.values(), parms.count(), data, extra, true);
}

int CNS_sample_at_parms(interval* out, const double* parms, int count, void* data, void* extra, bool flag)
{
    if (out == nullptr || parms == nullptr || count < 1 || data == nullptr || !DS_validate(data, B_CURVE_nt))
        return 0;
    node* curve = static_cast<node*>(data);
    const int coordinate = extra != nullptr ? *static_cast<const int*>(extra) : 0;
    if (coordinate < 0 || coordinate > 2) return 0;
    QCU_p_space_class space{};
    space.range = {NULL_DOUBLE, NULL_DOUBLE};
    QCU_classify_p_space(&space, curve);
    if (flag && (space.range.low == NULL_DOUBLE || space.range.high == NULL_DOUBLE)) return 0;
    interval bounds{0.0, 0.0};
    for (int k = 0; k < count; ++k) {
        const double t = flag ? space.range.low + parms[k] * (space.range.high - space.range.low) : parms[k];
        cvec sample{};
        if (QCU_cvec_at_parm(&sample, nullptr, 0, t, curve) > 2) return 0;
        const double value = coordinate == 0 ? sample.pvec.x : coordinate == 1 ? sample.pvec.y : sample.pvec.z;
        if (k == 0) bounds = {value, value};
        bounds.low = std::fmin(bounds.low, value);
        bounds.high = std::fmax(bounds.high, value);
    }
    *out = bounds;
    return 1;
}
