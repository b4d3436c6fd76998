// Curve checks of the geometry checker (not built yet: raises the kernel's
// "not available yet" failure).
#include "kernel/check/gch.h"

#include "kernel/maths/vec.h"
