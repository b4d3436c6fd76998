// Interim bodies of node-store services of partition rollback, which no
// part of this system starts: the pmark arrays. Each raises the kernel's
// "not available yet" failure.

#include "kernel/data/ds.h"
#include "kernel/base/err.h"

int DS__pmark_array_append(PMARK_ARRAY_s*, PMARK_s*)
{
    ERR_not_available_yet("DS__pmark_array_append");
}
