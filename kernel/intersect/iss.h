// ISS: surface/surface intersection.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/geometry/qsu.h"

// ISS: class of a point on the intersection of two surfaces (1 terminator).
int ISS_classify_pvec(const svec* first, const svec* second);
