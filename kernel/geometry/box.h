// BOX: model-space boxes of topological entities and the subdivision trees.
//
// The box subsystem is not built yet: each function below raises the
// kernel's "not available yet" failure until its module provides it.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/maths/vec.h"

// The box of a face, edge, vertex, shell, region or body, from cached boxes
// or geometry. Results 0, 1 and 2 mean a box was delivered in `out`.
int BOX_topol_item(box* out, node* entity, int flag);
