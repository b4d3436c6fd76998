// QCU (maths part): the point of an intersection curve on one of its two
// surfaces.
#pragma once

#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"

// Fills the svec (its surface set) with the record's point and the (u, v)
// pair on that surface: true when the record's curve is an "INTERSECTION",
// the svec's surface is one of its two and that pair is not null; false,
// with the svec untouched, otherwise.
bool QCU_intersection_svec(const intersection_point* record, svec* s);
