// MDU: the grouping of a body's shells into regions after a local
// operation (mdu_sort_shell_regions.cpp): each connected piece in a shell of
// its own, shells that bound one volume in one region, every cavity in a
// region of its own, the external region first.
#pragma once

#include "kernel/data/ds.h"

// The ephemeral class of a shell's sorting record while the shells are
// sorted.
inline constexpr int MDU_sorting_eph_class = 19;

// Regroups the shells of one body (the body of the first shell's region)
// that an operation touched: wire edges and unconnected faces split off
// into shells of their own, inner shells given regions of their own, the
// external region put first, shells of one region that share a vertex
// merged. The severe report "failed to set external region, $d candidates"
// (class 1, unwinding) when the body has not exactly one region whose
// shells are all outer or single.
void MDU_sort_shell_regions(SHELL_s* const* shells, int n_shells);
