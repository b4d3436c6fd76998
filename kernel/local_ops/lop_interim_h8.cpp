// Interim bodies of routines other work builds: each reports that it is
// not available yet.
#include "kernel/base/err.h"
#include "kernel/local_ops/lop.h"

bool LOP__pre_replace_repair(unsigned char*, LIST_s*, replace_data*, BODY_s*)
{
    ERR_not_available_yet("LOP__pre_replace_repair");
}
bool LOP__sx_repair(LIST_s*, replace_data*, BODY_s*) { ERR_not_available_yet("LOP__sx_repair"); }
