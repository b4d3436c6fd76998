// CNS constructions that local operations make for themselves: the draft
// surface of a tapered face (cns_draft_surface.cpp, file label
// "CNS_DRAFT_SURFACE") and where an offset or draft surface folds over
// itself (cns_self_intersecting_surface.cpp).
//
// The construction module itself is declared in kernel/construct/cns.h;
// subdivision trees in kernel/geometry/cns.h. kernel/README.md maps every
// prefix.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/vec.h"

// Results of `CNS_draft_surface`.
inline constexpr int CNS_draft_exact = 0;        // a plane, cylinder or cone
inline constexpr int CNS_draft_fitted = 1;       // a ruled surface over the whole ruling range
inline constexpr int CNS_draft_apex_inside = 2;  // a cone whose apex lies in the ruling range
inline constexpr int CNS_draft_cut_back = 3;     // a ruled surface over a range cut back from folding
inline constexpr int CNS_draft_violated = 4;     // the curve fails the draft condition
inline constexpr int CNS_draft_fit_failed = 5;   // the fit failed (a larger tolerance may succeed)

// The data of the ruled surface's evaluator and range finder.
struct CNS_draft_data {
    vector direction;
    double angle;
    const cvec* start;
    const cvec* end;
    node* surface;
    interval range;
    interval t_range;
    double period;  // null unless the curve's parameter space is closed
    bool side;
    bool no_surface;
    double tolerance;
    bool failed;
    bool at_limit;
    interval valid;
    // The march steps around the points that set the lower and upper
    // limits, the previous march point and whether it moved either limit.
    cvec low_start, low_end, high_start, high_end, previous;
    bool low_moved, high_moved;
};

// The surface through the bounded curve (start, end) whose rulings make the
// draft angle (radians) with the unit direction, on the side chosen, over the
// ruling distances [low, high] (widened by 1 each way when of zero length):
// exact for lines, circles and (perpendicular to the direction, at 90
// degrees) ellipses, else a fitted ruled surface. `*parameter` the surface
// parameter of the curve, null when not known; `*has_parameter` cleared for
// a plane through a line or a cylinder or cone through a circle. Answers a
// result above; the surface's normal never points against the direction.
int CNS_draft_surface(node** surface, double* parameter, bool* has_parameter, const cvec* start, const cvec* end,
                      node* reference, vector direction, double angle, bool side, double tolerance, double low,
                      double high);

// The two ruling ends at curve parameter t, at the record's range ends, and
// with `derivatives` their derivatives in t (three-point differences):
// status 0, or 1 when t lies outside the range or the tangent fails the
// draft condition (the record's `failed` set; `at_limit` set for a tangent
// that meets it only at its limit).
void CNS_eval_draft_surf(int* status, vector ends[2], vector end_derivatives[2], double t, bool derivatives,
                         CNS_draft_data* data);

// The range of ruling distances over which the ruled surface is regular,
// found by marching the curve (angular step 0.4, 0.05 when `nested`) and
// refined by marching again over the steps that set each limit; finite
// limits are moved in by the tolerance (not nested) and by 2 %. [-L, L]
// (L ten times the modelling size) when the march stops early (`failed` and
// `singular` from the record) or the range found is empty.
interval CNS_draft_maximum_range(bool* failed, bool* singular, CNS_draft_data* data, bool nested);

// ---------------------------------------------------------------------------
// Self-intersections of offset and draft surfaces
// ---------------------------------------------------------------------------

// One band where the new surface folds (a temporary block): kind 0 the
// draft's apex circle, 1 the first record of a pass, 2 one that follows a
// non-empty record; the iso-parameter curves at the band's low and high
// boundaries and the surface regions before and after it (for the draft
// record, the trial cone as the after surface).
struct CNS_self_x_record {
    int kind;
    node* low_curve;
    node* high_curve;
    node* before;
    node* after;
    CNS_self_x_record* next;
};

// The arguments: the caller's record list (emptied on entry), the face, the
// operation (0 offset, 1 draft), the offset distance, the draft direction
// (reversed when `sign` is negative), scratch for the marched curve's range
// and the face's parameter box (u then v) filled at the end.
struct CNS_self_x_args {
    CNS_self_x_record** records;
    FACE_s* face;
    int kind;
    double distance;
    vector direction;
    double sign;
    double scratch[4];
    double box[4];
};

// 0 records were found; 1 failure (the list emptied); 2 nothing to report or
// a surface type not handled ("Surface type not implemented: $=node").
int CNS_self_intersecting_surface(CNS_self_x_args* args);
// Whether the record's two curves and two surfaces are all null.
bool CNS_self_x_record_is_empty(const CNS_self_x_record* record);
// The bands where the offset of a swept, spun or B-surface by the
// argument's distance folds, as for `CNS_self_intersecting_surface`: the
// regions kept are attached to the face's body as construction geometry;
// `scratch` gets the marched range and `box` the face's parameter box.
int CNS_offset_self_x_records(CNS_self_x_args* args, node* surface);
