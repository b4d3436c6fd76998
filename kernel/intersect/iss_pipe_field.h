// The field of a pipe (the surface at a constant distance from its spine),
// worked out from the foot of a point on the spine, and the relaxation onto
// two surfaces that uses it. The surface enquiries give a pipe no field of
// their own, so the pipe handlers and the branch search at terminators on
// pipes take it from here.
#pragma once

#include "kernel/intersect/iss.h"
#include "kernel/solve/rel.h"

// The signed distance of p from the surface (for a pipe, the distance of p
// from its spine less the radius) and its unit gradient: a pipe by its
// spine, any other surface by `QSU_distance`. False when either cannot be
// had (p on the spine, a spine foot not found, a surface without a field).
bool ISS__pipe_field(double* value, vector* gradient, node* surface, vector p);

// As `REL_to_two_surfaces`, for a pair of which one or both are pipes: a
// Newton iteration on the two fields, kept in the estimate's plane for mode
// `REL_in_plane` and otherwise stepping square to the intersection. Other
// pairs go to the branch relaxation in force (`ISS_branch_relaxation`). The
// svecs come back without parameters on pipes.
bool ISS__relax_onto_pipes(svec* first, svec* second, int* status, int mode, const REL_two_su_est_s* estimate);
