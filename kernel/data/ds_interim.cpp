// Interim bodies of services the node store calls in modules not built yet:
// the transfer modules' abandoning of a receive, and the
// partition-rollback pmark arrays. Each raises the kernel's "not available
// yet" failure.

#include "kernel/data/ds.h"
#include "kernel/interface/err.h"

bool DS__rcv_abort()
{
    ERR_not_available_yet("DS__rcv_abort");
}


int DS__pmark_array_append(PMARK_ARRAY_s*, PMARK_s*)
{
    ERR_not_available_yet("DS__pmark_array_append");
}
