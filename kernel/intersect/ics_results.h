// The result list of the curve/surface intersector as its producers write
// it: the writer, the list operations, the closed-form cases that
// `ICS_intersect` chooses and the routines of other files they share. Not
// for use outside the module.
#pragma once

#include "kernel/intersect/ics.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/vec.h"

// Appends hits to a list. `link` is null while the list is empty (the next
// item is the caller's first); afterwards it is the last item's next field.
struct ICS_result_writer {
    ICS_intersect_t code;
    ICS_results* first;
    ICS_results** link;
    ICS_results** alternative_link;
};

// A writer over the caller's first item, code `ICS_nointersection`.
ICS_result_writer ICS__writer(ICS_results* first);

// The first item emptied: no cvec, svec, next or alternatives, flags 0
// (the kind is left alone).
void ICS__clear_first(ICS_results* first);

// Appends an empty item (the caller's first while the list is empty, which
// makes the code `ICS_intersections`) and returns it.
ICS_results* ICS__new_result(ICS_result_writer* writer);
// Appends an alternative position to the last item.
ICS_results* ICS__new_alternative(ICS_result_writer* writer);
// Fills the item; its next and alternatives become null.
void ICS__set_result(ICS_results* item, cvec* c, svec* s, ICS_crossing_t kind, int flags);
// Appends a hit at `point`: a new cvec (curve, point, t) and a new svec
// (surface, point, null parameters).
ICS_results* ICS__append_point(ICS_result_writer* writer, node* curve, node* surface, vector point, double t,
                               ICS_crossing_t kind, int flags);
// Frees the cvec and svec of every item from `list` on, and every such item
// but `head`, whose list then ends.
void ICS__free_results(ICS_results* list, ICS_results* head);

// Orders the writer's list along the piece (cvecs shared, old extra items
// freed); false after the mild report when ordering failed.
bool ICS__order_results(ICS_result_writer* writer, cvec* start, cvec* end);
// At the end of the general method: frees a coincidence's list, or orders
// and merges duplicate hits.
void ICS__process_results(ICS_result_writer* writer, cvec* start, cvec* end, node* surface);
void ICS__merge_results(ICS_result_writer* writer, node* surface);
bool ICS__keep_first_result(const ICS_results* a, const ICS_results* b);
// Keeps the closed-form hits that lie on the piece and, with a box, in it.
ICS_intersect_t ICS__bound_analytic_results(ICS_results* results, cvec* start, cvec* end, node* surface,
                                            box region);

// The closed forms: each intersects the whole curve of `start` and fills
// `results` through a writer of its own.
ICS_intersect_t ICS__line_plane(ICS_results* results, cvec* start, cvec* end, node* plane);
ICS_intersect_t ICS__circle_plane(ICS_results* results, cvec* start, cvec* end, node* plane);
ICS_intersect_t ICS__ellipse_plane(ICS_results* results, cvec* start, cvec* end, node* plane);
ICS_intersect_t ICS__b_curve_plane(ICS_results* results, cvec* start, cvec* end, node* plane, box region,
                                   unsigned char partial_check);
bool ICS__b_curve_in_natural_range(cvec* start, cvec* end);
ICS_intersect_t ICS__line_cylinder(ICS_results* results, cvec* start, cvec* end, node* cylinder);
ICS_intersect_t ICS__circle_cylinder(ICS_results* results, cvec* start, cvec* end, node* cylinder);
ICS_intersect_t ICS__ellipse_cylinder(ICS_results* results, cvec* start, cvec* end, node* cylinder);
ICS_intersect_t ICS__b_curve_cylinder(ICS_results* results, cvec* start, cvec* end, node* cylinder, box region,
                                      unsigned char partial_check);
ICS_intersect_t ICS__line_sphere(ICS_results* results, cvec* start, cvec* end, node* sphere);
ICS_intersect_t ICS__line_cone(ICS_results* results, cvec* start, cvec* end, node* cone);
ICS_intersect_t ICS__line_torus(ICS_results* results, cvec* start, cvec* end, node* torus);

// Carries the section circle's hits with the projected conic back onto the
// conic along the cylinder's axis: up to `capacity` new cvecs and kinds.
ICS_intersect_t ICS__project_and_process(cvec** cvecs, ICS_crossing_t* kinds, int* count, int capacity,
                                         bounded_curve projected, bounded_curve section, node* plane,
                                         node* cylinder, node* conic);

// Rewrites a list of hits of a B-curve on a plane or cylinder where runs of
// its control vertices lie in the surface; reports name `file`.
void ICS__partial_coi_check(ICS_results* results, cvec* start, cvec* end, node* surface, const char* file);

// The general method, the B-curve/plane clipping route and the line
// against a B-surface.
ICS_intersect_t ICS__general(ICS_results* results, cvec* start, cvec* end, node* surface, box region, int extend,
                             interval u_range, interval v_range, int use_pwl, double* distance);
ICS_intersect_t ICS__b_curve_plane_sed(ICS_results* results, cvec* start, cvec* end, node* plane, box region);
// The line of the piece fired at the B-surface (or at the piece of it the
// calling thread works on) within the box (null: none); the code is final.
ICS_intersect_t ICS__line_b_surface(ICS_results* results, cvec* start, cvec* end, node* surface, box region);

// The crossing kind of a B-curve hit on a plane from the signs of the
// tangents before and after it along the plane's oriented normal (+1 into
// side 0, -1 into side 1, 0 along the plane), rewritten for a hit at the
// start or the end of a piece whose end lies on the plane.
ICS_crossing_t ICS__b_curve_plane_kind(int s1, int s2, bool at_start, bool at_end);
