// The working records of the general curve/surface method, shared by its
// files (ics_general*.cpp) and by nothing else: the context of one call,
// the step records of the march along the curve and the routines of one
// file that another calls.
#pragma once

#include "kernel/intersect/ics_results.h"
#include "kernel/solve/mar.h"

struct HULL_s;

// How far the method may step from a point, as `ICS__scale_or_distance`
// measures it.
inline constexpr int ICS_length_scale = 0;         // a parameter scale or the minimum step
inline constexpr int ICS_length_box_distance = 1;  // distance to the box of interest
inline constexpr int ICS_length_distance = 2;      // distance from the surface
inline constexpr int ICS_length_hull_distance = 3; // distance from the surface's hull

// Classes of a step (`ICS_step_class`).
using ICS_step_class = int;
inline constexpr ICS_step_class ICS_off_parallel = 0;
inline constexpr ICS_step_class ICS_off_approaching = 1;
inline constexpr ICS_step_class ICS_off_leaving = 2;
inline constexpr ICS_step_class ICS_on_tangential = 3;
inline constexpr ICS_step_class ICS_on_to_front = 4;
inline constexpr ICS_step_class ICS_on_to_back = 5;
inline constexpr ICS_step_class ICS_unclassified = 6;

// No singular point of the surface at a step.
inline constexpr int ICS_no_singular = -32764;

// One point of the curve measured against the surface; reals null until
// computed.
struct ICS_step {
    cvec c;           // the curve point
    svec foot;        // its foot on the surface (surface null: none)
    vector tangent;   // unit tangent along the direction of travel
    vector gradient;  // surface gradient at the foot
    double distance;  // signed distance from the surface
    double cosine;    // tangent . gradient
};

// A run of steps lying on the surface.
struct ICS_submarch {
    bool open;
    int count;
    bool began_at_first;   // the run began at the march's first step
    bool may_coincide;     // a broken run may still be a coincidence
    ICS_step last;
    int singular;          // index of the singular point at the last step
    double length;         // what the marcher was handed at the last step
    int length_kind;
    ICS_step_class step_class;
    bool corner;           // every foot at a corner of its patch
    bool extremum_on_surface;
};

// The context of one call of the general method.
struct ICS_context {
    ICS_result_writer writer;

    node* surface;        // the whole surface
    int surface_type;
    interval natural_u;   // null for a blend boundary
    interval natural_v;

    node* piece;          // the surface measured: the whole surface or a patch surface
    int piece_type;
    uvbox patch_box;      // the patch's box in the surface's parameters (patch road)
    bool pe_road;
    HULL_s* hull;         // the patch's convex hull (patch road)
    double patch_scale;

    box region;           // box of interest (null: none)
    double region_size;

    cvec start;
    cvec end;
    int curve_type;
    QCU_p_space_class curve_space;
    double curve_parameter_scale;
    double curve_global_scale;
    double period;        // the curve's period (0 when not periodic)
    char curve_sense;

    svec** singular;      // the surface's singular points
    int n_singular;
    svec* on_piece;       // singularities and degeneracies on the curve piece
    int n_on_piece;

    bool general_surface;  // swept, spun or B-surface, or an offset of one
    bool blended_edge;
    bool silhouette_of_blend;
    bool extend_not_2;
    bool ring;             // the piece is a whole closed curve
    int extend;

    double tol;
    double distance;       // running distance of the blend roads
    double accept;         // how far outside the piece a candidate's point may lie
    double region_scale;   // -1 until computed
    double length_limit;   // null: none
    bool force_outside;
    bool reduce_step;
    double seek_factor;

    node* axis;           // the symmetry axis as a LINE (null: none)
    node* other_axis;     // a blend boundary's other support's axis

    box surface_box;      // `QSU_box` of the surface
    int surface_box_state;  // 0 not computed, 1 computed, 2 unavailable

    // The march state.
    ICS_step previous;
    ICS_step_class previous_class;
    int previous_code;
    double previous_length;
    int previous_kind;
    bool has_previous;
    bool first_step;
    bool at_start;
    bool at_end;
    bool previous_on_surface;
    bool first_on_surface;   // the march's first step lay on the surface
    int n_steps;
    int rejections;
    bool blend_support_rejected;
    ICS_submarch* sub;
    ICS_step* deferred;      // a ring's step after the seam (see the seek)
    ICS_step_class deferred_class;
};

// ---------------------------------------------------------------- ics_general.cpp

// Faults the tests inject where no geometry provokes them: every candidate
// of the polyline road failing, the blend routes failing to step along
// their polylines, and the blend routes failing to approximate their tubes.
// Off unless a test sets them; the setter answers the previous setting.
struct ICS_general_faults {
    bool fail_candidates;
    bool fail_route_stepping;
    bool fail_tube_approximation;
};
ICS_general_faults ICS__set_general_faults(ICS_general_faults faults);
const ICS_general_faults& ICS__general_faults();

// Marches the piece from start to end against the context's surface;
// `accept_end` lets the march stop at the end without the step callback
// having asked.
void ICS__phase3(ICS_context* context, const cvec* start, const cvec* end, bool accept_end);
// The piecewise-linear road on the piece, falling back on the march.
void ICS__phase2(ICS_context* context, interval u, interval v, int use_pwl, int extend);
// The crossing kind of a candidate stretch from bounds: the cone of the
// curve's derivative over the parameters `t_range` (in the curve's
// direction) against the box of the surface's normals over the parameter
// box; `ICS_back_to_front` or `ICS_front_to_back` when tangent . normal
// keeps one sign throughout, `ICS_undetermined` when it may vanish or a
// bound cannot be had.
ICS_crossing_t ICS__crossing_from_bounds(node* curve, char curve_sense, interval t_range, node* surface,
                                         interval u_range, interval v_range);
// The number of results in the list, and the list cut back to its first
// `keep` items (the others freed).
int ICS__count_results(const ICS_context* context);
void ICS__truncate_results(ICS_context* context, int keep);
// The context of the method for the piece against the surface, and its
// release (singular points, run records, axis lines); `ICS__general` makes
// and releases its own.
void ICS__build_context(ICS_context* context, ICS_results* results, cvec* start, cvec* end, node* surface,
                        box region, int extend);
void ICS__release_context(ICS_context* context);
// Resets the march state for a piece from start to end.
void ICS__reset_march(ICS_context* context, const cvec* start, const cvec* end);

// ---------------------------------------------------------------- ics_general_step.cpp

// The step at parameter t with its tangent; false when it does not evaluate.
bool ICS__step_at(ICS_step* step, double t, ICS_context* context);

// Fills a step's distance and gradient when missing and returns its class.
ICS_step_class ICS__evaluate_step(ICS_step* step, ICS_context* context);
// The class of a step from its side and cosine.
ICS_step_class ICS__step_class_of(ICS_step* step, ICS_context* context);
// The side of a distance: 0 within the tolerance, else +1 or -1.
int ICS__side(double distance, double tol);
// The parameter interval between two steps in the curve's sense (a
// periodic curve's end moved on by a period when it lies before the start).
interval ICS__parameter_interval(const ICS_step* a, const ICS_step* b, const ICS_context* context);
// The step callback of the march.
int ICS__step_external(MAR_controls* controls, MAR_step** ring, void* data);

// ---------------------------------------------------------------- ics_general_seek.cpp

void ICS__seek_intersection(ICS_result_writer* writer, ICS_context* context, ICS_step* a, ICS_step* b,
                            ICS_step_class class_a, ICS_step_class class_b, bool a_is_start, bool b_is_end,
                            bool nested);
void ICS__intersection(ICS_result_writer* writer, ICS_step* a, ICS_step* b, bool as_alternative,
                       ICS_context* context);
void ICS__touch(ICS_result_writer* writer, ICS_step* a, ICS_step* b, ICS_step* c, ICS_context* context);
bool ICS__seek_alternatives(const cvec* c, svec* s, ICS_crossing_t kind, double distance, vector tangent,
                            vector normal, double length);
// The steps between a and b at which the distance has an extremum (0, 1 or 2).
int ICS__extrema_between(ICS_step* steps, ICS_step_class* classes, ICS_step* a, ICS_step* b,
                         ICS_step_class class_a, ICS_step_class class_b, ICS_context* context);
void ICS__add_on_surface(ICS_result_writer* writer, ICS_step* step, ICS_crossing_t kind, ICS_context* context);
void ICS__add_singular(ICS_result_writer* writer, const cvec* c, const svec* s, ICS_crossing_t kind,
                       ICS_context* context);
// The index of the first singular point of the surface on the stretch from
// a to b (`ICS_no_singular`: none).
int ICS__singular_on_stretch(const ICS_step* a, const ICS_step* b, ICS_context* context);

// ---------------------------------------------------------------- ics_general_distance.cpp

// The length the method may step from a point, its kind, and the point's
// code (0 to 6); `inside` whether the point lies in the box of interest.
// `hull_box` (or null) is the box a general surface's point is tested
// against.
int ICS__scale_or_distance(double* length, int* kind, bool* inside, ICS_step* step, const box* hull_box,
                           ICS_context* context);
double ICS__surface_distance(svec* foot, vector* normal, bool* found, node* surface, vector point,
                             ICS_context* context);
int ICS__blend_bound_distance(svec* foot, double* value, vector* gradient, node* surface, cvec* point,
                              bool want_gradient);
bool ICS__hull_distance(double* distance, const HULL_s* hull, vector point);
// The cosine of the step's tangent with its gradient, worked out and kept
// when still null; false when the step has no tangent or no gradient.
bool ICS__step_cosine(double* cosine, ICS_step* step);
double ICS__region_scale(ICS_context* context, const char* routine);
// The step length near a point of a silhouette of a blend boundary, from
// the spacing of the blend's spine chart; the region scale otherwise.
double ICS__blend_bound_scale(const cvec* point, ICS_context* context);
// The smallest step of the method: 10000 times the session precision.
double ICS__min_step();

// ---------------------------------------------------------------- ics_general_search.cpp

struct ICS_cubic {
    double a, b, c, d;
};
ICS_cubic ICS__hermite_cubic(double f0, double g0, double f1, double g1);
bool ICS__cubic_inflection(double* s, const ICS_cubic& cubic);
bool ICS__inflection_between(double* parameter, ICS_step* a, ICS_step* b, ICS_context* context);
bool ICS__inflection_candidates(int* count, double* parameters, ICS_step* a, ICS_step* b, ICS_context* context,
                                ICS_step* middle);
// The step of extreme distance between a and b: `status` the root
// finder's, `code` the step's class.
bool ICS__seek_extremum(int* status, ICS_step* step, ICS_step_class* code, ICS_step* a, ICS_step* b,
                        ICS_context* context);

// Callback data of the distance and slope searches.
struct ICS_search {
    ICS_context* context;
    ICS_step a;
    ICS_step b;
    int sign_a;
    int sign_b;
    int status;
};
// Measures the step against the context's surface: 1 distance and gradient
// (with the foot), 0 the distance only, 3 failure.
int ICS__measure_step(ICS_step* step, ICS_context* context, bool want_gradient);
int ICS__distance_callback(double* value, double t, void* data);
int ICS__slope_callback(double* value, double t, void* data);

// ---------------------------------------------------------------- ics_general_blend.cpp

// The blend roads before the piecewise-linear road: true when the road
// handled the piece.
bool ICS__blend_route_a(ICS_context* context, node* blend, interval u, interval v, double caller_distance);
// Route B, for a boundary of a blend whose supporting surface on that side
// is itself a blend: the curve is met with two tubes round the supporting
// blend's spine; false (the polyline road decides) when the supporting blend
// has no spine or a tube would have no radius.
bool ICS__blend_route_b(ICS_context* context, node* blend, int boundary, interval u, interval v,
                        double caller_distance);
