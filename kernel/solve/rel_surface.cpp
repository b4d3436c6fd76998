// Relaxation of points onto single surfaces and curves, and ray firing at
// B-curves: not built yet; each raises the kernel's "not available yet"
// failure until relaxation provides it.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

// Relaxation of points onto surfaces: not built yet; each raises the
// kernel's "not available yet" failure until the module provides it.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
