// MND: mending of bodies converted from the earlier modeller.
#pragma once

#include "kernel/base/err.h"
#include "kernel/data/ds.h"

struct MOD_problems;

// Mends the edges and vertices of a part converted from an earlier file and
// notes the outcome in the problem record; answers 0. Not built yet: raises
// the kernel's "not available yet" failure.
inline int MND_zenobra(MOD_problems*, node*) { ERR_not_available_yet("MND_zenobra"); }
