// Stepping along the curve against the surface: the step callback of the
// march, the runs of steps lying on the surface (sub-marches) and the test
// whether such runs make the whole piece coincident.
//
// Invariants:
// - the context's previous step is the last step handled off a run; a run
//   keeps its own last step, so that the stretch from the step before a
//   run to the first step after it is what gets sought;
// - at most two rejections in a row: the third point is accepted through
//   the run closer, so the march always moves on;
// - a code of `ICS_failure` stops the march at the next answer.
#include "kernel/intersect/ics_general.h"

#include "kernel/geometry/cns.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <numbers>

namespace {

// Label shared by the error reports of the stepping routines below.
constexpr const char* module_name = "ICS";
constexpr const char* file_label = "ICS_GEN_STEP";

// The two angular tolerances passed to the marcher: the tighter one when the step length came from
// the curve's scale, the wider one when it came from a distance to the surface.
constexpr double scale_angle = 0.35;
constexpr double distance_angle = std::numbers::pi / 3.0;

double snapped(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }

// Same test as in the seeking code: noise is snapped off each component, and a separation of
// exactly tol still counts as within.
bool within(vector a, vector b, double tol)
{
    const double x = snapped(a.x - b.x), y = snapped(a.y - b.y), z = snapped(a.z - b.z);
    return x * x + y * y + z * z <= tol * tol;
}

// A zero vector is returned as it is, which avoids dividing by zero and lets callers still
// recognise it as null.
vector unit(vector v)
{
    const double l = std::sqrt(dot(v, v));
    return l > 0.0 ? (1.0 / l) * v : v;
}

// Selects the branch of the step callback that may reject points for lack of a usable distance;
// the other branch handles the remaining surfaces.
bool general_road(const ICS_context* c) { return c->pe_road || c->general_surface; }

// The first singular point of the surface within the tolerance of p
// (`ICS_no_singular`: none).
int singular_at(vector p, const ICS_context* context)
{
    for (int i = 0; i < context->n_singular; ++i)
        if (within(context->singular[i]->pvec, p, context->tol)) return i;
    return ICS_no_singular;
}

// Sets the step, its class and the flag together, because readers test has_previous before they
// rely on the other two.
void store_previous(ICS_context* context, const ICS_step& step, ICS_step_class c)
{
    context->previous = step;
    context->previous_class = c;
    context->has_previous = true;
}

// Counts the results only while the code says there are intersections, as the list has no meaning
// otherwise. The bound on the loop keeps a damaged list from hanging the march.
int results_so_far(const ICS_context* context)
{
    if (context->writer.code != ICS_intersections) return 0;
    int n = 0;
    for (const ICS_results* r = context->writer.first; r != nullptr && n < 100000; r = r->next) ++n;
    return n;
}

// The implicit function of the measured surface at p within the tolerance.
bool function_vanishes(vector p, const ICS_context* context)
{
    double value = NULL_DOUBLE;
    const int r = QSU_function(&value, nullptr, nullptr, context->piece, p, 0, NULL_DOUBLE);
    return r >= 0 && r <= 2 && value != NULL_DOUBLE && std::fabs(value) <= context->tol;
}

// Tells whether the step's foot has a parameter at 0 or 1 on the unit square, so u = 0 with v =
// 0.4 already qualifies. A missing foot, or one that cannot be parameterised, also answers true,
// which keeps the run under the stricter corner test.
bool foot_at_corner(const ICS_step& step)
{
    svec at = step.foot;
    if (at.surface == nullptr) return true;
    if (at.u == NULL_DOUBLE || at.v == NULL_DOUBLE) {
        if (QSU_parameterise_svec(&at) != 0 || at.u == NULL_DOUBLE) return true;
    }
    const auto edge = [](double s) { return std::fabs(s) <= RES_relative || std::fabs(s - 1.0) <= RES_relative; };
    return edge(at.u) || edge(at.v);
}

// Whether the finished runs cover the piece.
bool coincidence_test(ICS_context* context)
{
    const ICS_submarch* sub = context->sub;
    if (sub == nullptr) return false;
    // A run open since the first step has no gap in it, so it covers the piece whatever the other
    // flags say.
    if (sub->began_at_first && sub->open) return true;
    if (!sub->may_coincide) return false;
    if (!sub->open) return true;
    if (!sub->corner) {
        // Two or more steps on the surface are taken as a stretch. A single one might be a mere
        // contact, so it needs the surface's own function to vanish there, and only on the patch
        // road.
        if (sub->count > 1) return true;
        return context->pe_road && function_vanishes(sub->last.c.pvec, context);
    }
    // Every foot so far lay on the patch's edge, so the run may only have brushed it. At least two
    // steps are needed, and a corner of the patch must lie on the piece away from its ends and
    // from the last step.
    if (sub->count <= 1) return false;
    for (const double u : {0.0, 1.0}) {
        for (const double v : {0.0, 1.0}) {
            svec corner{};
            if (QSU_svec_at_parms(&corner, nullptr, 0, 0, u, v, context->piece, false, false) > 2) continue;
            const double tol = context->tol;
            // A corner at one of these points would be met by a curve that merely ends or stops
            // there, so it proves nothing.
            if (within(corner.pvec, sub->last.c.pvec, tol) || within(corner.pvec, context->start.pvec, tol) ||
                within(corner.pvec, context->end.pvec, tol))
                continue;
            cvec on{};
            if (COI_pvec_cvecs(&on, corner.pvec, &context->start, &context->end, NULL_DOUBLE)) return true;
        }
    }
    return false;
}

// Resets what belongs to one run. The fields may_coincide and corner are left alone, because they
// gather evidence over all the runs of the march.
void close_run(ICS_submarch* sub)
{
    sub->open = false;
    sub->count = 0;
    sub->began_at_first = false;
}

// Hands every extremum of the distance off the surface between `from` and
// `to` to the seek from the context's previous step, and makes it the
// previous step: the stretch sought runs from the last step off the surface
// (before the run, when one is open) to the extremum. Answers whether any
// result came of it.
bool examine_extrema(ICS_context* context, ICS_step* from, ICS_step_class from_class, ICS_step* to,
                     ICS_step_class to_class)
{
    ICS_step extrema[2];
    ICS_step_class classes[2];
    // Comparing counts before and after shows whether the seeks wrote anything, since they return
    // no value themselves.
    const int before = results_so_far(context);
    const int n = ICS__extrema_between(extrema, classes, from, to, from_class, to_class, context);
    for (int i = 0; i < n; ++i) {
        // Only an extremum clear of the surface can bound a stretch to be sought; one within the
        // tolerance is just noted on the run.
        if (extrema[i].distance != NULL_DOUBLE && std::fabs(extrema[i].distance) > context->tol) {
            // While the march's first step starts the run, the previous
            // step is the piece's start: the first stretch sought starts
            // the piece, and once the extremum takes its place no later
            // stretch does.
            if (context->has_previous) {
                // The seek gets a copy, so the context's own step stays unchanged until the
                // extremum replaces it below.
                ICS_step previous = context->previous;
                ICS__seek_intersection(&context->writer, context, &previous, &extrema[i], context->previous_class,
                                       classes[i], context->first_on_surface, false, true);
            }
            context->first_on_surface = false;
            store_previous(context, extrema[i], classes[i]);
        } else if (context->sub != nullptr) {
            context->sub->extremum_on_surface = true;
        }
    }
    return results_so_far(context) != before;
}

}  // namespace

// Gives 0 within the tolerance, bounds included, and otherwise the sign. An unset distance also
// gives 0, so a caller that must tell the two apart has to test for it first.
int ICS__side(double distance, double tol)
{
    if (distance == NULL_DOUBLE || std::fabs(distance) <= tol) return 0;
    return distance > 0.0 ? 1 : -1;
}

// Classifies a step by its side of the surface and by the slope of the distance along the curve.
// It also stores the cosine, which the search for extrema reads later.
ICS_step_class ICS__step_class_of(ICS_step* step, ICS_context* context)
{
    // Without a tangent, gradient or distance the cosine is left as it was, so users of this class
    // should not rely on it.
    if (vector_is_null(step->tangent) || vector_is_null(step->gradient) || step->distance == NULL_DOUBLE)
        return ICS_unclassified;
    const vector t = MAT_snap_small_components(step->tangent);
    const vector g = MAT_snap_small_components(step->gradient);
    const double tg = snapped(dot(t, g));
    step->cosine = dot(step->tangent, step->gradient);
    const int side = ICS__side(step->distance, context->tol);
    // Compares squares, so neither vector needs unit length: the tangent counts as parallel to the
    // surface when the sine of its angle to it is within the angular tolerance.
    if (tg * tg <= dot(t, t) * dot(g, g) * RES_angular_squared()) return side == 0 ? ICS_on_tangential : ICS_off_parallel;
    if (side == 0) return step->cosine > 0.0 ? ICS_on_to_front : ICS_on_to_back;
    // Equal signs of side and cosine mean the distance grows in size. At distance -0.5 with cosine
    // -0.8 the product is positive, so the step is leaving; with cosine 0.8 it is approaching.
    return side * step->cosine >= 0.0 ? ICS_off_leaving : ICS_off_approaching;
}

// Builds a step at a curve parameter with position and tangent only. Distance and gradient stay
// unset, which makes ICS__evaluate_step measure them on first use.
bool ICS__step_at(ICS_step* step, double t, ICS_context* context)
{
    *step = {};
    step->distance = NULL_DOUBLE;
    step->cosine = NULL_DOUBLE;
    step->gradient = null_vector;
    step->tangent = null_vector;
    vector d[2] = {};
    if (QCU_cvec_at_parm(&step->c, d, 1, t, context->start.curve) > 2) return false;
    step->c.curve = context->start.curve;
    step->c.t = t;
    // The derivative is turned to follow the march on a reversed curve, as the class depends on
    // the direction of travel. A zero derivative leaves the tangent null, and the step then comes
    // out as unclassified.
    if (dot(d[1], d[1]) > 0.0) step->tangent = (context->curve_sense == '-' ? -1.0 : 1.0) * unit(d[1]);
    return true;
}

// Gives the parameters of a and b in marching order, so on a reversed curve low is the larger
// number. A parameter that cannot be found stays NULL_DOUBLE, and callers must check for it.
interval ICS__parameter_interval(const ICS_step* a, const ICS_step* b, const ICS_context* context)
{
    cvec ca = a->c, cb = b->c;
    if (ca.t == NULL_DOUBLE) QCU_parameterise_cvec(&ca, 1);
    if (cb.t == NULL_DOUBLE) QCU_parameterise_cvec(&cb, 1);
    interval i{ca.t, cb.t};
    if (context->period > 0.0 && i.low != NULL_DOUBLE && i.high != NULL_DOUBLE) {
        // Unwraps a stretch that crosses the seam. With period 6.28, going forward from 6.0 to 0.3
        // gives 6.0 to 6.58; going backward from 0.3 to 6.0 gives 0.3 to -0.28.
        if (context->curve_sense == '-') {
            if (i.high > i.low) i.high -= context->period;
        } else if (i.high < i.low) {
            i.high += context->period;
        }
    }
    return i;
}

// Measures the step only when its distance or gradient is missing, so it can be called repeatedly
// on the same step at little cost.
ICS_step_class ICS__evaluate_step(ICS_step* step, ICS_context* context)
{
    if (step->distance == NULL_DOUBLE || vector_is_null(step->gradient)) {
        // The marching tangent is kept across the measurement, since the class must be based on
        // the direction of travel held by the step.
        const vector tangent = step->tangent;
        ICS__measure_step(step, context, true);
        step->tangent = tangent;
    }
    return ICS__step_class_of(step, context);
}

// Returns the first match in the order of the context's list, which need not be the first one met
// along the curve.
int ICS__singular_on_stretch(const ICS_step* a, const ICS_step* b, ICS_context* context)
{
    for (int i = 0; i < context->n_singular; ++i) {
        cvec on{};
        cvec from = a->c, to = b->c;
        if (COI_pvec_cvecs(&on, context->singular[i]->pvec, &from, &to, NULL_DOUBLE)) return i;
    }
    return ICS_no_singular;
}

namespace {

// Handles an accepted step on the surface: it opens or extends the run, examines the stretch just
// covered for extrema off the surface, and at the end of the piece decides between a coincidence
// and an end result.
void ICS__stepped_on_su(ICS_context* context, ICS_step* step, double length, int kind)
{
    // The record is made once and outlives the single run, so its flags sum up all the runs on
    // this piece.
    if (context->sub == nullptr) {
        auto* sub = static_cast<ICS_submarch*>(DS_alloc(static_cast<int>(sizeof(ICS_submarch)), 2, nullptr));
        *sub = {};
        sub->began_at_first = context->first_step;
        // A run may be broken where the measure of the surface is poor: at
        // its singular points, across a tangent discontinuity, or on the
        // knots of a B-curve or B-surface.
        sub->may_coincide = context->n_singular > 0 || ISS_may_be_discontinuous(context->piece) ||
                            context->curve_type == B_CURVE_nt || context->surface_type == B_SURFACE_nt;
        // Only the patch road has edges to be caught on. The flag is cleared as soon as one foot
        // lies inside the patch, and it is not set again.
        sub->corner = context->pe_road;
        sub->singular = ICS_no_singular;
        context->sub = sub;
    }
    ICS_submarch* sub = context->sub;
    const int singular = singular_at(step->c.pvec, context);
    ICS_step_class c = ICS__step_class_of(step, context);
    // At a singular point the gradient means nothing, so the class is dropped. Elsewhere the step
    // is known to be on the surface, so a class that says otherwise is replaced by the tangential
    // one.
    if (singular != ICS_no_singular) c = ICS_unclassified;
    else if (c != ICS_on_tangential && c != ICS_on_to_front && c != ICS_on_to_back) c = ICS_on_tangential;

    bool began_cleared = false;
    bool found = false;
    if (!context->first_step) {
        if (sub->open) {
            // Between two steps of one run the curve may still have bulged off the surface. The
            // check must come before sub->last is overwritten below, because that step is where
            // the stretch begins.
            found = examine_extrema(context, &sub->last, sub->step_class, step, c);
        } else if (singular != ICS_no_singular || c == ICS_on_tangential ||
                   (context->pe_road && context->previous_class == ICS_off_parallel)) {
            began_cleared = true;
        } else if (context->has_previous) {
            // The run is only just starting, so the stretch from the last step off the surface is
            // examined instead. The copy is needed because examine_extrema may replace the
            // context's previous step.
            ICS_step previous = context->previous;
            found = examine_extrema(context, &previous, context->previous_class, step, c);
        }
    }
    sub->open = true;
    ++sub->count;
    sub->last = *step;
    sub->length = length;
    sub->length_kind = kind;
    sub->singular = singular;
    sub->step_class = c;
    if (began_cleared) sub->began_at_first = false;
    // Results found on the way show that the curve left the surface, so the runs can no longer add
    // up to a coincidence.
    if (found) sub->may_coincide = false;
    if (sub->corner && !foot_at_corner(*step)) sub->corner = false;

    // Away from the end of the piece nothing is written yet; the run is judged when the curve
    // leaves it or the march is over.
    if (!context->at_end) return;
    if (coincidence_test(context)) {
        context->writer.code = ICS_coincidence;
        return;
    }
    if (singular == ICS_no_singular) {
        // No coincidence, so the run is reduced to an end result, sought from the last step before
        // it. The nested flag keeps that stretch from being split again.
        if (context->has_previous)
            ICS__seek_intersection(&context->writer, context, &context->previous, step, context->previous_class, c,
                                   false, true, true);
        else
            ICS__add_on_surface(&context->writer, step, ICS_end_from_front, context);
        return;
    }
    // A singular point at the end of the piece is written directly, with the side taken from the
    // step before the run. An unset distance there counts as the back.
    if (within(context->singular[singular]->pvec, context->end.pvec, context->tol)) {
        const bool front = context->has_previous && context->previous.distance != NULL_DOUBLE &&
                           context->previous.distance > 0.0;
        ICS__add_singular(&context->writer, &step->c, context->singular[singular],
                          front ? ICS_end_from_front : ICS_end_from_back, context);
        return;
    }
    ERR_report(module_name, file_label, "ICS__stepped_on_su", ERR_mild_internal, 0,
               "Can't append singular intersection $cvec at end of sub march", &step->c);
    context->writer.code = ICS_failure;
}

// Handles the first step off the surface after a run. It decides whether the run still counts
// towards a coincidence, writes the crossing or touch if it does not, then closes the run.
void ICS__stepped_from_su(ICS_context* context, ICS_step* step, ICS_step_class c, double length, int kind)
{
    ICS_submarch* sub = context->sub;
    bool counts;
    // Outside the patch road a run without a singular point does not count: the curve has simply
    // left the surface, and the stretch around the run must be sought.
    if (sub->singular == ICS_no_singular) {
        counts = false;
        if (context->pe_road) {
            // If the point stands over its foot along the normal, the curve has lifted off the
            // patch. Otherwise the nearest point is not a perpendicular foot, and the run may have
            // ended only because the patch did.
            const vector to_point = step->c.pvec - step->foot.pvec;
            const vector a = MAT_snap_small_components(cross(to_point, step->gradient));
            const bool along_normal = step->foot.surface != nullptr && !vector_is_null(step->gradient) &&
                                      dot(a, a) <= dot(to_point, to_point) * dot(step->gradient, step->gradient) *
                                                       RES_angular_squared();
            counts = !along_normal;
        }
        if (counts) {
            counts = sub->step_class == ICS_on_tangential;
            // A run of one step is weak evidence, so the surface's function must also vanish at
            // the new point, beyond the patch.
            if (counts && sub->count == 1) counts = !sub->corner && function_vanishes(step->c.pvec, context);
        }
    } else {
        // A run ending at a singular point needs more than one step, and either a second singular
        // point or a beginning at the first step. A singular point at the piece's own start does
        // not qualify.
        counts = sub->count > 1 && (context->n_singular > 1 || sub->began_at_first) &&
                 !within(context->singular[sub->singular]->pvec, context->start.pvec, context->tol);
    }

    if (!sub->may_coincide || !counts) {
        if (sub->singular == ICS_no_singular) {
            // The stretch goes from the step before the run to this one, so the contact lies
            // inside it. It may be split at extrema here, since this is not a nested seek.
            if (context->has_previous)
                ICS__seek_intersection(&context->writer, context, &context->previous, step, context->previous_class,
                                       c, context->first_on_surface, false, false);
        } else {
            const svec* s = context->singular[sub->singular];
            cvec on{};
            // If the singular point cannot be placed on the curve, the run's last step is close
            // enough to serve as the position.
            if (!COI_pvec_curve(&on, s->pvec, context->start.curve, NULL_DOUBLE)) on = sub->last.c;
            const bool positive = step->distance != NULL_DOUBLE && step->distance > 0.0;
            ICS_crossing_t k;
            bool ok = true;
            if (context->first_on_surface) {
                // A run that began with the piece can give a start result only if its singular
                // point is the start itself; otherwise the march is stopped with a failure.
                ok = within(s->pvec, context->start.pvec, context->tol);
                k = positive ? ICS_start_to_front : ICS_start_to_back;
            } else {
                const bool from_front = context->has_previous && context->previous.distance != NULL_DOUBLE &&
                                        context->previous.distance > 0.0;
                // The side before the run and the side after it fix the kind: from the front to a
                // positive distance is a touch, to a negative one a crossing.
                if (from_front)
                    k = positive ? ICS_touch_front : ICS_front_to_back;
                else
                    k = positive ? ICS_back_to_front : ICS_touch_back;
            }
            if (ok) {
                ICS__add_singular(&context->writer, &on, s, k, context);
            } else {
                ERR_report(module_name, file_label, "ICS__stepped_from_su", ERR_mild_internal, 0,
                           "Can't append singularity $=cvec at start of sub march", &on);
                context->writer.code = ICS_failure;
            }
        }
    }
    // Closing has to come before the test at the end of the piece, because coincidence_test treats
    // an open run differently from a finished one.
    close_run(sub);
    if (!counts) sub->may_coincide = false;
    context->first_on_surface = false;
    store_previous(context, *step, c);
    (void)length;
    (void)kind;

    if (context->at_end && coincidence_test(context)) {
        if (results_so_far(context) > 0)
            ERR_report(module_name, file_label, "ICS__stepped_from_su", ERR_mild_internal, 0,
                       "Coincidence detected but intersections have been found. ");
        // A coincidence replaces single intersections, so the results gathered so far are cleared
        // and the writer's link is reset along with them.
        ICS__free_results(context->writer.first, context->writer.first);
        ICS__clear_first(context->writer.first);
        context->writer.link = nullptr;
        context->writer.code = ICS_coincidence;
    }
}

// A point the method could not measure usefully: closes the open run.
void run_closer(ICS_context* context, const ICS_step& step, ICS_step_class c)
{
    // The record exists only if some step has lain on the surface, hence the null test here and
    // again at the end.
    ICS_submarch* sub = context->sub;
    if (sub != nullptr && sub->open) {
        // One step followed by a point that could not be measured does not support a coincidence.
        // If that step also started the piece, its start result is written now, before the
        // previous step is replaced.
        if (sub->count == 1) {
            sub->may_coincide = false;
            if (context->first_on_surface && context->has_previous)
                ICS__add_on_surface(&context->writer, &context->previous, ICS_start_to_front, context);
        } else if (sub->singular != ICS_no_singular &&
                   within(context->singular[sub->singular]->pvec, context->start.pvec, context->tol)) {
            sub->may_coincide = false;
        }
        close_run(sub);
    }
    store_previous(context, step, c);
    if (context->at_end && sub != nullptr && sub->may_coincide) context->writer.code = ICS_coincidence;
}

// Whether the stretch from the previous step to this one may hold a crossing.
bool may_hold_crossing(ICS_context* context, const ICS_step& step)
{
    const ICS_step& p = context->previous;
    // If the previous step length came from a distance, that length was bounded by the surface, so
    // the signs at the two ends can be trusted; a length from the curve's scale gives no such
    // assurance.
    if (context->previous_kind != ICS_length_scale) {
        const bool null_a = p.distance == NULL_DOUBLE, null_b = step.distance == NULL_DOUBLE;
        if (context->piece_type == BLEND_BOUND_nt) {
            // A blend bound needs a distance at only one end to go on, while other surfaces need
            // it at both.
            if (null_a && null_b) return false;
        } else if (null_a || null_b) {
            return false;
        } else {
            const int sa = ICS__side(p.distance, context->tol), sb = ICS__side(step.distance, context->tol);
            // Both ends are clear of the surface on the same side, so the stretch is passed over.
            // An end within the tolerance has side 0 and does not lead to this exit.
            if (sa != 0 && sa == sb) return false;
        }
    }
    if ((context->sub != nullptr && context->sub->open) || context->previous_kind == ICS_length_scale) return true;
    // Without a region there is nothing to clip against, so the stretch has to be kept.
    if (context->region.x.low == NULL_DOUBLE) return true;
    return COI_boxes_clash(p.c.pvec, step.c.pvec, 0.0, context->region, context->tol) != 2;
}

void seek_handler(ICS_context* context, ICS_step* step)
{
    // Evaluated in place, so the distance and gradient are stored in the context's step and not
    // measured again.
    const ICS_step_class p = ICS__evaluate_step(&context->previous, context);
    const ICS_step_class c = ICS__evaluate_step(step, context);
    const bool same_sign = context->previous.distance != NULL_DOUBLE && step->distance != NULL_DOUBLE &&
                           context->previous.distance * step->distance > 0.0;
    // Leaving and then approaching on one side means the distance rises and falls again, so its
    // least values are at the ends and nothing is hidden between. Approaching and then leaving may
    // hide a touch, so that stretch is sought.
    if (!(p == ICS_off_leaving && c == ICS_off_approaching && same_sign) &&
        context->previous.distance != NULL_DOUBLE && step->distance != NULL_DOUBLE)
        ICS__seek_intersection(&context->writer, context, &context->previous, step, p, c, false, false, false);
    store_previous(context, *step, c);
}

// Computes the surface's box on first use. State 0 means not tried, 1 available and 2 failed, so a
// failure is remembered and not repeated at each step.
const box* hull_box_of(ICS_context* context)
{
    if (context->surface_box_state == 0) {
        context->surface_box_state = QSU_box(&context->surface_box, context->piece) != 2 ? 1 : 2;
    }
    return context->surface_box_state == 1 ? &context->surface_box : nullptr;
}

}  // namespace

// Called by the marcher for each proposed point: it measures the point, decides whether to accept
// it, passes an accepted one to the handler for its case, and answers with the length for the next
// step.
int ICS__step_external(MAR_controls* controls, MAR_step** ring, void* data)
{
    auto* context = static_cast<ICS_context*>(data);
    const MAR_step* m = ring[0];
    ICS_step step{};
    step.c = *m->cvec;
    step.c.curve = context->start.curve;
    // The marcher's tangent is normalised, since the cosine kept by the classification assumes a
    // unit direction.
    step.tangent = vector_is_null(m->tangent) ? null_vector : unit(m->tangent);
    step.gradient = null_vector;
    step.distance = NULL_DOUBLE;
    step.cosine = NULL_DOUBLE;
    context->n_steps = m->index;
    context->first_step = m->index == 0;
    const double tol = context->tol;

    context->at_end = false;
    if (!context->first_step && within(step.c.pvec, context->end.pvec, tol)) {
        context->at_end = true;
        // On a ring the start is also the end, so points near the start would stop the march at
        // once. The end is recognised only after the last handled step has moved away from the
        // start.
        if (context->ring) {
            const ICS_step* last = context->sub != nullptr && context->sub->open ? &context->sub->last
                                   : context->has_previous                   ? &context->previous
                                                                             : nullptr;
            context->at_end = last != nullptr && !within(last->c.pvec, context->start.pvec, tol);
        }
    }
    context->at_start = context->first_step && within(step.c.pvec, context->start.pvec, tol);

    double length = 0.0;
    int kind = ICS_length_scale;
    bool inside = true;
    const box* hull_box = context->general_surface && !context->pe_road ? hull_box_of(context) : nullptr;
    int code = ICS__scale_or_distance(&length, &kind, &inside, &step, hull_box, context);

    // 3. The answer to the marcher.
    int answer = MAR_accept;
    bool seek = false, closer = false;
    const bool run_open = context->sub != nullptr && context->sub->open;
    if (context->first_step) {
        answer = MAR_accept;
    } else if (!general_road(context)) {
        if (context->piece_type != BLEND_BOUND_nt) {
            // No distance is wanted on this branch before seeking, but code 6 means the point is
            // no use, so it goes to the closer instead of being sought.
            if (code == 6) closer = true;
            else seek = true;
        } else if (code == 5) {
            // Inside a run the point where the surface is lost has to be pinned down by a shorter
            // step; outside one the point is simply passed.
            answer = run_open ? MAR_halve : MAR_accept;
        } else if (code != 6) {
            seek = true;
        } else {
            auto* bound = reinterpret_cast<BLEND_BOUND_s*>(context->piece);
            node* blend = bound->blend;
            node* support = blend != nullptr && DS_node_type(blend) == BLENDED_EDGE_nt
                                ? reinterpret_cast<BLENDED_EDGE_s*>(blend)->surface[bound->boundary == 1 ? 0 : 1]
                                : nullptr;
            // With a B-surface as support, the first bad point is retried once at half the step.
            // The flag remembers this, so a second bad point is accepted through the closer and
            // the flag is cleared for the next time.
            if (support != nullptr && DS_node_type(support) == B_SURFACE_nt && inside &&
                !context->blend_support_rejected) {
                context->blend_support_rejected = true;
                answer = MAR_halve;
            } else {
                context->blend_support_rejected = false;
                closer = true;
            }
        }
    } else {
        // The previous step had code 3 and this one has no distance, so a crossing could slip by
        // between them. The distance is asked for once more with force_outside set, and the flag
        // is put back afterwards.
        if (!run_open && step.distance == NULL_DOUBLE && context->previous_code == 3 && code != 5 && code != 6) {
            svec foot{};
            vector normal = null_vector;
            bool found = false;
            const bool forced = context->force_outside;
            context->force_outside = true;
            const double d = ICS__surface_distance(&foot, &normal, &found, context->piece, step.c.pvec, context);
            context->force_outside = forced;
            if (!found || d == NULL_DOUBLE) {
                // Still no distance. Where the last length came from the hull, the step is halved;
                // otherwise the marcher is asked to step again with half the length just proposed.
                if (context->previous_kind == ICS_length_hull_distance) {
                    answer = MAR_halve;
                } else {
                    answer = MAR_restep;
                    length = 0.5 * length;
                }
            } else {
                step.distance = d;
                step.foot = foot;
                step.gradient = normal;
                // The recovered distance may show that the point is on the surface, and the code
                // is corrected so that it joins or opens a run.
                if (std::fabs(d) <= tol) code = 2;
            }
        }
        if (answer == MAR_accept) {
            if (code == 6) {
                answer = MAR_halve;
            } else if (code == 5) {
                answer = run_open ? MAR_halve : MAR_accept;
            } else if (context->pe_road) {
                seek = true;
                // Two neighbouring points of code 3 need a seek only if the segment between them
                // may meet the patch's hull. With a run open this shortcut is not taken.
                if (code == 3 && context->previous_code == 3 && !run_open && context->has_previous)
                    seek = CNS_segment_hull_clash(context->previous.c.pvec, step.c.pvec, tol, context->hull) != 2;
            } else if (context->extend == 2 && hull_box != nullptr) {
                const vector half{length, length, length};
                const box around{{step.c.pvec.x - half.x, step.c.pvec.x + half.x},
                                 {step.c.pvec.y - half.y, step.c.pvec.y + half.y},
                                 {step.c.pvec.z - half.z, step.c.pvec.z + half.z}};
                // The box reaches one step length from the point in each axis direction. If it
                // misses the surface's box, the seek is left out.
                seek = MAT_boxes_clash(around, *hull_box);
            } else {
                seek = true;
            }
        }
    }
    if (answer != MAR_accept) {
        // Halving and restepping share one counter, so mixing the two cannot extend the row of
        // rejections; acceptance sets it back to zero.
        if (++context->rejections > 2) {
            answer = MAR_accept;
            closer = true;
            seek = false;
            context->rejections = 0;
        }
    } else {
        context->rejections = 0;
    }

    if (answer == MAR_accept) {
        // 4. The accepted step.
        ICS_step_class c = ICS_unclassified;
        if (context->first_step) {
            if (code == 2) {
                c = ICS__step_class_of(&step, context);
                // The first step is stored as previous even though it lies on the surface, so a
                // later seek has a beginning. Both this and first_on_surface must be set before
                // the run is opened.
                store_previous(context, step, c);
                context->previous_on_surface = true;
                context->first_on_surface = true;
                ICS__stepped_on_su(context, &step, length, kind);
            } else {
                c = step.distance == NULL_DOUBLE ? ICS_unclassified : ICS__step_class_of(&step, context);
                store_previous(context, step, c);
            }
            // Cleared only now, because ICS__stepped_on_su reads it to tell whether its run begins
            // with the march.
            context->first_step = false;
        } else if (closer) {
            // The closer is tested before the other cases, since a point accepted only for want of
            // a better one must not extend a run or be sought.
            c = step.distance == NULL_DOUBLE ? ICS_unclassified : ICS__step_class_of(&step, context);
            run_closer(context, step, c);
        } else if (code == 2) {
            ICS__stepped_on_su(context, &step, length, kind);
        } else if (run_open) {
            // Evaluated first, as ICS__stepped_from_su reads the foot and gradient of this step to
            // judge how the curve left.
            c = ICS__evaluate_step(&step, context);
            ICS__stepped_from_su(context, &step, c, length, kind);
        } else if (seek && context->has_previous && may_hold_crossing(context, step)) {
            seek_handler(context, &step);
        } else {
            // Nothing to seek: the step just becomes the beginning of the next stretch. It is not
            // measured for this, so an unset distance stays unset.
            c = step.distance == NULL_DOUBLE ? ICS_unclassified : ICS__step_class_of(&step, context);
            store_previous(context, step, c);
        }
        // The last point may lie off the surface although earlier runs cover the piece. Steps with
        // code 2 have already made this test in their own handler.
        if (context->at_end && code != 2 && context->writer.code != ICS_coincidence &&
            context->writer.code != ICS_failure && coincidence_test(context))
            context->writer.code = ICS_coincidence;
        // Updated on acceptance only, so after a rejection these still describe the last accepted
        // point, from which the next attempt starts.
        context->previous_code = code;
        context->previous_length = length;
        context->previous_kind = kind;
    }

    // 5. The answer.
    if ((answer == MAR_accept && context->at_end) || context->writer.code == ICS_failure) return MAR_stop;
    if (controls != nullptr) {
        // An accepted point sets both limits for the next step, a restep only the length. For a
        // halving nothing is changed here, since the answer itself tells the marcher what to do.
        if (answer == MAR_accept) {
            controls->max_step = length;
            controls->angular_tol = kind == ICS_length_scale ? scale_angle : distance_angle;
            controls->changed = 1;
        } else if (answer == MAR_restep) {
            controls->max_step = length;
            controls->changed = 1;
        }
    }
    return answer;
}
