// BOX: model-space boxes of topological entities.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/maths/vec.h"

// The box of an assembly, body, shell, face, edge or region, from its
// cached 'T' box or computed (and cached 'T' for assemblies, bodies, faces
// and edges). Status 0 found; 1 missing curve, point or surface (what
// could be boxed); 2 a body with a null box; 3 an isolated vertex without
// point; 4 an assembly without bodies; 5 another entity type, an
// unboxable surface (the size box for a face) or a face without loops.
// A non-zero `force_recalc` is reported (class 4) and ignored.
int BOX_topol_item(box* out, node* entity, int force_recalc);

// The kink test of a control polygon: true when two consecutive legs
// longer than `RES_linear` turn through a right angle or more.
bool BOX__control_polygon_has_kink(const vector* points, int n);

// ---------------------------------------------------------------------------
// Boxes in axes of their own (box_nabx.cpp)
// ---------------------------------------------------------------------------
struct nabx;

// Moves the box by the transform: centre and the tip of each extent along
// its axis are transformed; axes collapsed to zero length are rebuilt and
// the kind lowered.
void BOX_nabx_apply_transform(nabx* box, const TRANSFORM_s* transform);
