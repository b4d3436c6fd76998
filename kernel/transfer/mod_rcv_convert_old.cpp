// Conversions of received parts of older file versions that are not built
// yet; each raises the kernel's "not available yet" failure until its
// module provides it.
#include "kernel/transfer/mod.h"

#include "kernel/base/err.h"

void MOD__rcv_bound_intersections(node*, bool) { ERR_not_available_yet("MOD__rcv_bound_intersections"); }

bool MOD__convert_b_geom_part(node*) { ERR_not_available_yet("MOD__convert_b_geom_part"); }
