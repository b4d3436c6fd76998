// Curve checks by kind: not built yet; raises the kernel's "not available
// yet" failure until the checker provides it.
#include "kernel/check/gch.h"

#include "kernel/base/err.h"

bool GCH__curve(node*) { ERR_not_available_yet("GCH__curve"); }
