// MOD (halfedge polylines): the parameter-space polylines of halfedges,
// kept on each halfedge as a REAL_VALUES node (`HALFEDGE.polyline`) so that
// later enquiries on the same face reuse them (mod_polyline.cpp).
//
// Other MOD headers: kernel/data/mod_services.h, kernel/model/mod.h and
// kernel/transfer/mod.h. kernel/README.md maps every prefix.
#pragma once

#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"

// One halfedge's polyline in a surface's parameter space: a temporary block
// of reals and their count (null and 0 for a halfedge left without one).
struct MOD_pspace_polyline {
    double* reals;
    int count;
};

// Stores `count` reals as the halfedge's polyline, replacing an earlier one.
// Without `force`, nothing is stored for a line, circle or ellipse on an
// elementary surface. A face without surface is reported (class 2,
// "no surface so shouldn't be trying to mark"). Answers whether it stored.
unsigned char MOD_set_halfedge_polyline(HALFEDGE_s* halfedge, const double* reals, int count, bool force);

// The parameter-space polylines of a chain of `count` halfedges given by
// their bounded curves on `surface`: an array of `count` entries in a
// temporary block, which the caller frees with the blocks it points to.
// `skip` (or null) leaves halfedges out; `periodic` flags the halfedges
// whose parameters are unwrapped across seams.
MOD_pspace_polyline* MOD_halfedge_pspace_polylines(const bounded_curve* curves, int count,
                                                   const unsigned char* skip, const unsigned char* periodic,
                                                   node* surface, int option);
