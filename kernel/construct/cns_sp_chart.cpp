// Charts of SP-curves: not built yet; raises the kernel's "not available
// yet" failure until its module provides it.
#include "kernel/construct/cns.h"
