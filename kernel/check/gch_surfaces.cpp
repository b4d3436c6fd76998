// Surface point checks of the geometry checker (not built yet: raises the
// kernel's "not available yet" failure).
#include "kernel/check/gch.h"

bool GCH_check_svec(const svec*) { ERR_not_available_yet("GCH_check_svec"); }
