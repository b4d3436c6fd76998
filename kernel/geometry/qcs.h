// QCS: conversions between points of curves and points of the surfaces
// they lie on (not built yet: each raises the "not available yet"
// failure).
#pragma once

#include "kernel/geometry/qcu.h"

// The point of the surface at the cvec of a curve lying on it, with its
// (u, v): 0 found by relaxation, 2 failure.
int QCS_svec_from_cvec(svec* out, node* surface, const cvec* at);
