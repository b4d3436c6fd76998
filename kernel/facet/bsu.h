// BSU (rendering part): one knot inserted into a B-surface's own data.
//
// Other BSU headers: kernel/maths/bsu.h (evaluation) and
// kernel/construct/bsu.h (pieces and simple forms). kernel/README.md maps
// every prefix.
#pragma once

#include "kernel/data/ds.h"

// Inserts t once into the u (direction 0) or v (nonzero) knots of the
// B-surface's own data, its arrays first grown by one row of vertices in
// that direction (and, for a new knot value, by one knot, two for periodic
// data); permanent data is logged before each change. 1 inserted; 0, with
// nothing changed, when t is a knot (within the angular precision) whose
// multiplicity is already that direction's degree or more, or the insertion
// refuses t.
bool BSU_insert_knot_in_place(B_SURFACE_s* surface, int direction, double t);
