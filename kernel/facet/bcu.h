// BCU (rendering part): B-curve data brought to clamped ends by knot
// insertion, for degree raising and the constructions that need the curve
// to start and end at its end vertices.
//
// Other BCU headers: kernel/maths/bcu.h (evaluation), kernel/construct/bcu.h
// (pieces over intervals) and kernel/geometry/bcu.h (knot removal).
// kernel/README.md maps every prefix.
#pragma once

#include "kernel/data/ds.h"

// Raises the start knot of the valid range to multiplicity p and folds a
// single outer knot into it (and likewise at the end unless the curve is
// periodic), so that the ends carry multiplicity p + 1. *out is the input
// when nothing changed, else `scratch`, which receives the changed copy and
// must have room for it. `work` (2p + (p + 2)(p + 1)/2 x vertex_dim
// doubles) is replaced by a block of its own when null or short. 0 done;
// the nonzero status of a failing knot insertion.
int BCU_clamp_ends(const NURBS_CURVE_s** out, NURBS_CURVE_s* scratch, const NURBS_CURVE_s* input, double* work,
                   int work_size);

// Brings the data into Bezier form: every knot of the valid range (the last
// one excepted for periodic data) raised to multiplicity p by knot
// insertion, knot type 5. *out, `scratch` and `work` as for
// `BCU_clamp_ends`. 0 done; the nonzero status of a failing insertion.
int BCU_make_bezier_form(const NURBS_CURVE_s** out, NURBS_CURVE_s* scratch, const NURBS_CURVE_s* input,
                         double* work, int work_size);

// Inserts t once into the B-curve's own data, its arrays first grown by one
// vertex (and, for a new knot value, by one knot, two for periodic data);
// permanent data is logged before each change. 1 inserted; 0, with nothing
// changed, when t is a knot (within the angular precision) whose
// multiplicity is already the degree or more, or the insertion refuses t.
bool BCU_insert_knot_in_place(B_CURVE_s* curve, double t);

// Makes sure the B-curve has a knot at t: a knot within the angular
// precision of t is taken as it is, else t is inserted once into the
// curve's own data (`BCU_insert_knot_in_place`). True when the curve has a
// knot there on return.
bool BCU_make_knot_at_parm(B_CURVE_s* curve, double t);
