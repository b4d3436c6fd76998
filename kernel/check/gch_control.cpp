// Control of geometry checks run as assertions: not built yet; raises the
// kernel's "not available yet" failure until the checker provides it.
#include "kernel/check/gch.h"

#include "kernel/base/err.h"

bool GCH_assert_handler(const char*, const char*, const std::function<bool()>&)
{
    ERR_not_available_yet("GCH_assert_handler");
}
