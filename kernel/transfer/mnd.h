// MND: mending of bodies converted from the earlier modeller
// (mnd_zenobra.cpp, file label "MND_ZENOBRA"). The mending of subsystem 29
// shares the module prefix in kernel/check/mnd.h; the two headers share no
// names, and each file keeps its helpers static.
#pragma once

#include "kernel/data/ds.h"

struct MOD_problems;

// The ephemeral kind of the `MND_mending` record hung on the edges, faces
// and vertices of a body while it is mended.
inline constexpr int MND_mending_eph_class = 49;

// Mends a part converted from an earlier file: for each body (the part, or
// every new body an assembly instances) the lines, circles and ellipses of
// its exact edges that do not lie on the intersection of their faces'
// surfaces are replaced by the matching intersection curve, the vertices at
// their ends are recomputed, and every changed edge and its faces are
// checked. Findings go into `problems` (types 4 and 6 on the first chain, a
// type-8 list of handled edges and moved vertices per shell on the second);
// with no frame of its own the record's problems and lists are kept in the
// frame that was current at the call. A body's `state` is kept; new
// sub-assemblies end in state 4. Failures of the modules "ISS", "ICC",
// "ICS", "QTP", "IFA", "MAR", "MOD" and "REC" are absorbed; any other is
// raised again (class 6). Answers 0.
int MND_zenobra(MOD_problems* problems, node* part);
