// COI: coincidence of points and curves with curves and surfaces.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"

// COI: whether a point lies on a curve (a null tolerance means `RES_linear`).
bool COI_pvec_curve(vector point, node* curve, double tolerance);

// COI: whether a point lies on a surface within a tolerance.
bool COI_pvec_surface_apprx(vector point, node* surface, double tolerance);

// QTP and COI: the tolerant bounded curve of a fin (work memory), whether it
// lies on a surface within a tolerance, and the pull of one of its ends
// (0 start, 1 end) along the curve by the vertex tolerance (true when it
// moved).
bool COI_bcurve_surface_apprx(QTP_tol_bcurve* curve, node* surface, double tolerance, int flag);

// ---------------------------------------------------------------------------
// Points against boxes and pieces of curves (coi_point_tests.cpp)
// ---------------------------------------------------------------------------

// True when the point lies in the box grown by the tolerance (null: the
// session's linear tolerance); false for a null box.
bool COI_pvec_in_box(vector point, box b, double tolerance);

// True when the point lies on the piece of the start cvec's curve from
// `start` to `end` within the tolerance (null: `RES_linear`), with the cvec
// at that point in `out` (an end's cvec when the point meets that end).
bool COI_pvec_cvecs(cvec* out, vector point, const cvec* start, const cvec* end, double tolerance);
