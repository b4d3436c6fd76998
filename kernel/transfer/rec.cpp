// The reader of the earlier modeller's transmit files: not built yet; each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/transfer/rec.h"

#include "kernel/base/err.h"

int REC_part(node**, void*, const char*, int, bool) { ERR_not_available_yet("REC_part"); }

int REC_version(int*, const char*, int, bool) { ERR_not_available_yet("REC_version"); }
