// The extension of a blended edge's spine over a box (not built yet).
#include "kernel/base/err.h"
#include "kernel/construct/cns_blend_bound.h"

int CNS_extend_blend_spine(BLENDED_EDGE_s*, const box&) { ERR_not_available_yet("CNS_extend_blend_spine"); }
