// Interim bodies of the operations of modules not built yet that the
// interface calls. Each raises the kernel's "not available yet" failure,
// which unwinds like any other kernel failure; each goes when its module
// lands.
#include "kernel/check/gch.h"
#include "kernel/base/err.h"
#include "kernel/interface/pending_ds.h"

bool GCH_assert_handler(const char*, const char*, const std::function<bool()>&)
{
    ERR_not_available_yet("GCH_assert_handler");
}

bool GCH_check_perpendicular(vector, vector)
{
    ERR_not_available_yet("GCH_check_perpendicular");
}
