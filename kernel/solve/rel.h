// REL: relaxation of points onto curves and surfaces.
#pragma once

#include "kernel/data/ds.h"

// REL: hunts a terminator near a point; 0 found, 1 keep the old help point.
// The branch hvecs come back in `branches` (a workspace block), `*n_branches`
// of them.
int REL_terminator_hunter(double terminator[11], node* first, node* second, const double hvec[11],
                          double** branches, int* n_branches);
