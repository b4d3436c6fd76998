// REL: relaxation of points onto curves and surfaces.
//
// A relaxation is two calls: an estimate builder fills a request record
// (`REL_cu_est_s` or `REL_su_est_s`), then an entry point relaxes from it and
// answers a logical with a code of its own enumeration through an out
// argument. Codes are handed as int and always read with the enumeration of
// the entry point that produced them.
//
// The two-equation solver that other modules share is in
// kernel/construct/rel.h. kernel/README.md maps every prefix.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/maths/vec.h"

#include "kernel/base/pth.h"
#include "kernel/geometry/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/sol.h"

// The declarations stand in 3 part headers, in this order.
#include "kernel/solve/rel_estimates.h"
#include "kernel/solve/rel_general.h"
#include "kernel/solve/rel_surfaces.h"
