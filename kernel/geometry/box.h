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
// Non-axis-aligned boxes of entities (box_nabx.cpp): a model-space box as a
// nabx, transforms of nabxes, and the separating-axis clash and containment
// tests. Boxes made from model-space boxes keep the full side length along
// each axis; the tests halve it. The half-extent `nabx` of the curve and
// surface builders is another convention and is kept out of these tests by
// its type.
// ---------------------------------------------------------------------------

// A nabx made from a model-space box: the `nabx` record whose extent slots
// hold full side lengths (read and written only through `side`).
struct BOX_sided_nabx {
    nabx record;

    double& side(int i) { return record.half_length[i]; }
    double side(int i) const { return record.half_length[i]; }
};

// The box from x low to z high as a nabx in the model axes: its middle, the
// full side lengths |high - low|, and `kind` the number of sides greater
// than `RES_linear`.
void BOX_box_to_nabx(BOX_sided_nabx* out, double x_low, double x_high, double y_low, double y_high, double z_low,
                     double z_high);
// The entity's box as a nabx (with the boxes of its pending blends' drawings
// united in when `blend_lines`): 0, or 5 with `out` untouched for a type
// other than ASSEMBLY, BODY, SHELL, FACE, EDGE, REGION, OFFSET_SURF,
// PE_SURF, B_SURFACE, PE_CURVE or B_CURVE. An entity without a finite box
// takes the size box, which may clash with everything.
int BOX_get_entity_box_as_nabx(BOX_sided_nabx* out, node* entity, bool blend_lines);
// Moves the nabx by the transform: each extent is scaled by the length its
// axis is mapped to, so both extent conventions stay valid. Axes that
// collapse to `RES_linear` or less are rebuilt perpendicular to the others
// and `kind` lowered; axes left not perpendicular are reported (class 5,
// "Shearing not allowed.") and kept as computed.
void BOX_nabx_apply_transform(nabx* n, const TRANSFORM_s* transform);
void BOX_nabx_apply_transform(BOX_sided_nabx* n, const TRANSFORM_s* transform);
// True when one of b's axes separates a from b by more than `RES_linear`.
bool BOX__nabx_separated_by(const BOX_sided_nabx& a, const BOX_sided_nabx& b);
// True unless an axis of either nabx separates them.
bool BOX_nabxes_may_clash(const BOX_sided_nabx& a, const BOX_sided_nabx& b);
// True when a lies inside b by more than `RES_linear` along every axis of b.
bool BOX__nabx_inside(const BOX_sided_nabx& a, const BOX_sided_nabx& b);

// The box of what the blend drawing code draws for the entity (edge, face,
// shell, region or body; any other type: the size box), from the entity's
// cached `BOX_edge` ephemeral when it has one (answering true), else
// computed and cached there (a null box included). The edge member answers
// what the drawing code answers for the edge; the others answer true.
bool BOX__blend_lines_box(box* out, node* entity);
bool BOX__edge_blend_lines_box(box* out, EDGE_s* edge);
bool BOX__face_blend_lines_box(box* out, FACE_s* face);
bool BOX__shell_blend_lines_box(box* out, SHELL_s* shell);
bool BOX__region_blend_lines_box(box* out, REGION_s* region);
bool BOX__body_blend_lines_box(box* out, BODY_s* body);
