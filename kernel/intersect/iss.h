// ISS: surface/surface intersection.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/geometry/qsu.h"

// ISS: class of a point on the intersection of two surfaces (1 terminator).
int ISS_classify_pvec(const svec* first, const svec* second);

// ISS: whether the surface may have tangent discontinuities at all: true
// for PARASURF and PE_SURF, for a swept surface whose profile ends (its
// parameter space bounded at its second end), for a spun surface without
// both profile limits whose profile ends, for a blended edge on an open
// spine and for a CPS not closed in both directions; offsets and blend
// bounds answer for their base. Other surfaces, B-surfaces among them, and
// a chain of bases deeper than the geometry depth limit (true) aside,
// answer false.
bool ISS_may_be_discontinuous(node* surface);

// ---------------------------------------------------------------------------
// The intersection between two points of two surfaces (interim in
// iss_between_pvecs.cpp until the surface/surface intersector is built)
// ---------------------------------------------------------------------------

// The intersection curve of the two surfaces from the start point to the
// end point through the guide point, each given by its svecs on the two
// surfaces; `*results` a list whose first entry is an "INTERSECTION" in
// the current temporary frame, `*n_results` its length. 0 on success.
int ISS_intersect_between_pvecs(node*** results, int* n_results, const svec start[2], const svec end[2],
                                const svec guide[2], int flag, int mode);
