// CNS (construction): bounded curves, spun-surface queries and the
// construction services the geometry transformers call.
//
// The construction subsystem is not built yet: each function below that
// needs it raises the kernel's "not available yet" failure until its module
// provides it.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/base/err.h"

// A piece of a curve between two cvecs.
struct bounded_curve {
    cvec start;
    cvec end;
};

// The bounded curve made of the two cvecs.
inline bounded_curve CNS_bcurve_of_cvecs(const cvec* start, const cvec* end)
{
    (void)start, (void)end;
    ERR_not_available_yet("CNS_bcurve_of_cvecs");
}

// Whether the spun surface's `x_axis` is set (not null).
inline bool CNS_spun_has_x_axis(const SPUN_SURF_s* surface) { return !vector_is_null(surface->x_axis); }

// Makes the surface offset from `surface` by `distance` into `*offset`,
// with the construction's three flags. 0 made; 1 or another status when it
// failed.
inline int CNS_offset_surface(node** offset, node* surface, double distance, int flag1, int flag2, int flag3)
{
    (void)offset, (void)surface, (void)distance, (void)flag1, (void)flag2, (void)flag3;
    ERR_not_available_yet("CNS_offset_surface");
}
