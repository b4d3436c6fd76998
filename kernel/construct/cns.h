// CNS (construction): bounded curves, spun-surface queries and the
// construction services the geometry transformers call.
//
// Other CNS headers: kernel/geometry/cns.h (the cached subdivision trees of
// curves and surfaces) and kernel/local_ops/cns.h (draft surfaces and folds
// of offset surfaces); kernel/README.md maps every prefix.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/base/err.h"

// A piece of a curve: pointers to the cvecs at which it starts and ends,
// `start` preceding `end` along the curve's sense. The record owns nothing:
// the cvecs belong to whoever made it and must outlive every copy; either
// pointer may be null. A closed curve bounded whole has two distinct cvecs
// with equal contents.
struct bounded_curve {
    const cvec* start;
    const cvec* end;
};

// The tolerant form: pointers to the end tol_cvecs and the tolerance that
// holds along the interior of the piece. The records are writable: the
// approximate coincidence tests write their defaults into them.
struct tol_bounded_curve {
    tol_cvec* start;
    tol_cvec* end;
    double mid_tol;
};

// The bounded curve {start, end}; nothing is validated or copied.
bounded_curve CNS_bcurve_of_cvecs(const cvec* start, const cvec* end);

// Whether the spun surface's `x_axis` is set (not null).
inline bool CNS_spun_has_x_axis(const SPUN_SURF_s* surface) { return !vector_is_null(surface->x_axis); }

// The declarations stand in 5 part headers, in this order.
#include "kernel/construct/cns_curves.h"
#include "kernel/construct/cns_sp_sampling.h"
#include "kernel/construct/cns_surfaces.h"
#include "kernel/construct/cns_blend_sections.h"
#include "kernel/construct/cns_patches.h"
