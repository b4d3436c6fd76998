// Loading of parts by key: not built yet; each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/transfer/mod.h"

#include "kernel/base/err.h"

int MOD_load_part(node**, node*, int, bool) { ERR_not_available_yet("MOD_load_part"); }

int MOD_receive_keyed_part(node**, const char*, int, int, bool)
{
    ERR_not_available_yet("MOD_receive_keyed_part");
}
