// ERR: a listener to the kernel's reports. It hears every report after it is
// recorded and before it returns or unwinds, and changes nothing of what the
// report does (unlike a report filter). It is for a caller that shows the
// kernel's own words for a failure; it must not report. One listener at a
// time, for the whole process.
#pragma once

#include "kernel/base/utl.h"

using ERR_report_listener = void (*)(int error_class, const char* module, const char* routine, const char* format,
                                     UTL_args args, void* context);

// Null: none.
void ERR_set_report_listener(ERR_report_listener listener, void* context);
