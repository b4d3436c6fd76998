// ISS: surface/surface intersection.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/geometry/qsu.h"

// ISS: class of a point on the intersection of two surfaces (1 terminator).
int ISS_classify_pvec(const svec* first, const svec* second);

// ---------------------------------------------------------------------------
// The intersection through one common point, and the recovery of a failed
// march for callers outside the intersector (interim in iss_at_pvec.cpp
// until the surface/surface intersector is built)
// ---------------------------------------------------------------------------

struct cvec;
// A point common to two surfaces (an isolated point or a terminator).
struct ISS_svec_pair;

// One bounded result piece, from `start` to `end` on the curve of `start`,
// in the sense of that curve. The first piece of a list lies in the
// caller's storage, the others in work memory; a list is empty while its
// first piece's `start` is null.
struct ISS_segment {
    cvec* start;
    cvec* end;
    unsigned char check_duplicates;  // a later coinciding piece is not added
    unsigned char start_at_terminator;
    unsigned char end_at_terminator;
    ISS_segment* next;
};

// The intersection of the two surfaces (those of `first` and `second`, the
// svecs of one point on each) through that point within the box, into
// `results`, with the heads of the lists of isolated points and of
// terminator points; nodes are made permanent for `storage` 2, else
// temporary. 0 with the first piece on the curve through the point; other
// codes as the intersector's (6 failure).
int ISS_intersect_at_pvec(ISS_segment* results, ISS_svec_pair** isolated_points, ISS_svec_pair** terminator_points,
                          svec* first, svec* second, box b, int storage);

// Runs the intersector's recovery of a failed march on an intersection
// curve, in a problem frame of its own for the curve's two surfaces; nodes
// made on the way follow `storage` as above. True when the curve was
// recovered.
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
