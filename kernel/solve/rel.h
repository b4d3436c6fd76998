// REL: relaxation of points onto curves and surfaces.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/maths/vec.h"

// REL: hunts a terminator near a point; 0 found, 1 keep the old help point.
// The branch hvecs come back in `branches` (a workspace block), `*n_branches`
// of them.
int REL_terminator_hunter(double terminator[11], node* first, node* second, const double hvec[11],
                          double** branches, int* n_branches);

// ---------------------------------------------------------------------------
// Points onto surfaces (asked for by the faceter)
// ---------------------------------------------------------------------------

struct svec;

// A start estimate for relaxing a point onto a surface.
struct REL_su_est_s {
    node* surface;
    vector point;     // the point to relax from
    vector estimate;  // a model-space estimate on the surface
    double u, v;      // its parameters
};

// Fills a start estimate of the point's parameters on the surface by the
// surface's kind.
void REL_est_parms_on_surface(REL_su_est_s* out, node* surface, vector point, int flag, void* extra);

// Relaxes the estimate's point onto its surface; true with the surface
// point and its parameters in `out`.
bool REL_to_surface(svec* out, int* status, int count, REL_su_est_s* estimate);
