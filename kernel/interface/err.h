// Internal error report, handler stack and interrupts.
#pragma once

// Raises the kernel's failure for a routine whose subsystem is not built
// yet: a severe internal error naming `routine`, which unwinds like any other
// kernel failure. Every interim body calls this and nothing else.
[[noreturn]] void ERR_not_available_yet(const char* routine);
