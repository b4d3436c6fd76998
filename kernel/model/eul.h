// EUL: the Euler operators, which edit the topology of bodies, and the
// small constructors the other operators share.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/maths/vec.h"

// A new POINT node at `position`, of allocation class `perm` (2 permanent,
// 3 temporary). No model-change logger is called.
POINT_s* EUL_create_point(vector position, int perm);
