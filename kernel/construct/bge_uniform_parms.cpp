// Uniform sampling parameters for the B-curve sampler: n + 1 parameters
// k / n on [0, 1], with both ends exact, held on the stack for up to 25
// values and in work memory beyond, which is released with the record on
// every way out. The sampler they feed is not built yet.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/maths/bge.h"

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

// The sampler that the parameters feed is not built yet.
int CNS_sample_at_parms(interval*, const double*, int, void*, void*, bool)
{
    ERR_not_available_yet("CNS_sample_at_parms");
}
