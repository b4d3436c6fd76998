// Interim body of a service the node store calls in a module not built yet:
// the partition-rollback pmark arrays. It raises the kernel's "not available
// yet" failure.

#include "kernel/data/ds.h"
#include "kernel/interface/err.h"

int DS__pmark_array_append(PMARK_ARRAY_s*, PMARK_s*)
{
    ERR_not_available_yet("DS__pmark_array_append");
}
