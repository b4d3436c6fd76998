// KIU: the older interface's own utilities. This header gives the lookups
// of the failure codes listed in ki.h.
#pragma once

#include "kernel/interface/ki.h"

// Size of the name and message tables: one entry for each code 0 to 1091.
inline constexpr int KIU_ifail_count = 1092;

// The name of failure code `code` ("KI_not_a_tag" for 22): the empty string
// for a code in 0 to 1091 that names no condition, null for any value
// outside 0 to 1091. Never reads outside the table; reports nothing.
const char* KIU_ifail_name(int code);

// The plain message of failure code `code` ("tag is invalid or dead" for 22),
// with the same rules as `KIU_ifail_name`.
const char* KIU_ifail_message(int code);
