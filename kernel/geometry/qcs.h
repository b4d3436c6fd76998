// QCS: points shared by curves and surfaces.
#pragma once

#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"

// The svec on `surface` of a point of a curve lying on it: 0 filled (u, v
// may be null), 1 as handed on by the surface parameteriser, 2 failure.
int QCS_svec_from_cvec(svec* out, node* surface, cvec* point);
