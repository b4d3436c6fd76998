// QCS: conversions between curve points and surface points for curves that
// lie on surfaces.
#pragma once

#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"

// The surface point of a curve point lying on the surface, found by
// relaxation: 0 with the svec and its (u, v), 2 on failure.
int QCS_svec_from_cvec(svec* out, const cvec* point, node* surface);
