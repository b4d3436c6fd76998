// PWL: cached polyline and triangle approximations of geometry.
//
// The polyline subsystem is not built yet: the function below raises the
// kernel's "not available yet" failure until its module provides it.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/base/err.h"

// Detaches and frees the node's cached polyline or triangle approximations
// of every kernel thread.
void PWL_notify_modification(node* geometry);

// The box of the approximation's grid points over the region u by v, grown
// by its tolerance; false when the approximation does not cover the region
// (not built yet).
struct interval;
struct box;
bool PWL_surface_region_box(box* out, void* approximation, interval u, interval v);
