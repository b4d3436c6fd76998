// ISS: surface/surface intersection.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

// ISS: class of a point on the intersection of two surfaces (1 terminator).
int ISS_classify_pvec(const svec* first, const svec* second);

// ISS: the intersector's per-kind curve test. LINE, CIRCLE and ELLIPSE
// answer true, a TRIMMED_CURVE answers for its basis curve, other kinds
// false. B-curves and SP-curves have tests of their own that are not
// available here: they are reported (mild internal error) and answer
// false, as does a chain of trimmed curves deeper than the geometry depth
// limit or without a basis. `option` is handed on unchanged to the basis.
bool ISS__curve_kind_test(node* curve, int option);

// Runs the intersector's recovery of a failed march on an intersection
// curve, in a problem frame of its own for the curve's two surfaces; nodes
// made on the way follow `storage` (2 permanent, else temporary). True when
// the curve was recovered. The frame is released on every way out.
bool ISS_recover_intersection_march(INTERSECTION_s* curve, int storage);

// ISS: whether the surface may have tangent discontinuities at all: true
// for PARASURF and PE_SURF, for a swept surface whose profile ends (its
// parameter space bounded at its second end), for a spun surface without
// both profile limits whose profile ends, for a blended edge on an open
// spine and for a CPS not closed in both directions; offsets and blend
// bounds answer for their base. Other surfaces, B-surfaces among them, and
// a chain of bases deeper than the geometry depth limit (true) aside,
// answer false.
bool ISS_may_be_discontinuous(node* surface);

// The declarations stand in 4 part headers, in this order.
#include "kernel/intersect/iss_frame.h"
#include "kernel/intersect/iss_general.h"
#include "kernel/intersect/iss_tree.h"
#include "kernel/intersect/iss_phase3.h"
