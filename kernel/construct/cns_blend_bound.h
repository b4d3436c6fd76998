// Blend bounds and the extension of blend spines (not built yet: each
// raises the kernel's "not available yet" failure). Kept apart from cns.h
// until they are built.
#pragma once

#include "kernel/data/ds.h"

// The boundary of a blend on `surface` against `other` (a curve, or a
// BLEND_BOUND surface), near `point` when not null, its nodes of
// `permanence`; `*status` 0 made.
node* CNS_blend_bound(int* status, node* blend, node* surface, node* other, const vector* point, int permanence);
// Extends the spine of a blended edge so that the blend covers the box: 0
// done, 5 it cannot.
int CNS_extend_blend_spine(BLENDED_EDGE_s* blend, const box& within);
