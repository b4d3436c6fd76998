// GMU: the application interface's own utilities. This header gives the
// token of an interface error code.
#pragma once

#include "kernel/interface/gm_error.h"

// Size of the buffer that `GMU_error_code_name` fills, terminator included.
inline constexpr int GMU_error_code_name_size = 68;

// The token of `code`, written into the calling thread's code-name buffer of
// GMU_error_code_name_size bytes, which is returned; the thread's next call
// overwrites it, so a caller that needs two names at once copies the first.
// The token is "GM_ERROR_" and the code's own word when it has one
// ("GM_ERROR_not_in_GM" for 5001), else "GM_ERROR_" and the older
// interface's name of the number less its "KI_" ("GM_ERROR_bad_key" for 565),
// else "Unknown error code (%d)" with the code. Reports nothing.
const char* GMU_error_code_name(GM_ERROR_code_t code);
