// The fuzz build leaves the interface frame's sources out (clang 14 cannot
// compile their step lists). The typed lists name two of its services in
// conversions to interface arrays, which no receive reaches; here they fail
// as not available, so that a receive that reached one would end in a
// failure status, never in a silent answer.
#include "kernel/base/err.h"
#include "kernel/interface/gmu.h"

void* GMU_memory_alloc(int, bool) { ERR_not_available_yet("GMU_memory_alloc"); }

void GMU_defer_error(GM_ERROR_code_t, GM_ERROR_severity_t, int, int, int) { ERR_not_available_yet("GMU_defer_error"); }
