// Blend bounds (not built yet: raises the kernel's "not available yet"
// failure). Kept apart from cns.h until it is built.
#pragma once

#include "kernel/data/ds.h"

// The boundary of a blend on `surface` against `other` (a curve, or a
// BLEND_BOUND surface), near `point` when not null, its nodes of
// `permanence`; `*status` 0 made.
node* CNS_blend_bound(int* status, node* blend, node* surface, node* other, const vector* point, int permanence);
