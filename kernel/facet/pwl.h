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
