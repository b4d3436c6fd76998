// QCS: enquiries that relate curves to the surfaces they lie on.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/maths/vec.h"

// The surface's symmetry element, an axis point and direction: the answer
// is 0 with a kind (0 about u, 1 about v, 2 both, 3 planar), else 2
// (interim body in qcs_symmetry.cpp until its module provides it).
int QCS_surface_symmetry(vector* point, vector* direction, int* kind, node* surface);
