// QCS: conversions between points of curves and points of the surfaces
// they lie on (not built yet: each raises the "not available yet"
// failure).
#pragma once

#include "kernel/geometry/qcu.h"

// The point of the surface at the cvec of a curve lying on it, with its
// (u, v): 0 found by relaxation, 2 failure.
int QCS_svec_from_cvec(svec* out, node* surface, const cvec* at);

// QCS: conversions between points of curves and points of the surfaces
// they lie on.
//
// Not built yet: each function below raises the kernel's "not available
// yet" failure until its module provides it.
#pragma once

#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"

// The svec on the surface of a cvec of a curve lying on it: 0 found by
// relaxation, 2 on failure.
int QCS_svec_from_cvec(svec* out, node* surface, const cvec* point);

// The bounded isoparameter curve of the surface through the svec along
// direction 1 (u) or 2 (v) between the parameters; false when none is made.
bool QCS_parameter_curve(cvec* start, cvec* end, node* surface, int direction, const svec* through, double low,
                         double high);
