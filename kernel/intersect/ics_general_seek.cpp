// Seeking and analysing intersections between two steps of the general
// curve/surface method: crossings found as roots of the signed distance,
// touching points with the test for a hidden pair of crossings, singular
// points of the surface, and ends of the piece lying on the surface.
// Stretches whose distance has interior extrema are split at them first.
//
// Invariants:
// - every result goes through the context's writer, with copies of the
//   cvec and svec (the patch road's parameters mapped into the surface's);
// - nested seeks never split again, so the recursion is two levels deep.
#include "kernel/intersect/ics_general.h"

#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

// Both names serve the ERR_report calls below, so every warning from these routines carries the
// same module and file label.
constexpr const char* module_name = "ICS";
constexpr const char* file_label = "ICS_GEN_SEEK";

// Rounding noise below RES_small becomes an exact zero, so it adds nothing to the sum of squares
// in the next test.
double snapped(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }

// Tests coincidence with the squared length, which spares the root; a separation exactly equal to
// tol still counts as within.
bool within(vector a, vector b, double tol)
{
    const double x = snapped(a.x - b.x), y = snapped(a.y - b.y), z = snapped(a.z - b.z);
    return x * x + y * y + z * z <= tol * tol;
}

double gap(vector a, vector b) { return std::sqrt(dot(a - b, a - b)); }

// The side of a step for the extrema: 0 for classes 0 and 3, 2 unknown
// for class 6, else the sign of its cosine.
int extremum_side(const ICS_step& step, ICS_step_class c)
{
    // At a tangential or parallel step the distance has no slope along the curve, so the step
    // itself sits at an extremum and gives no direction to bracket from.
    if (c == ICS_off_parallel || c == ICS_on_tangential) return 0;
    // The cosine stays NULL_DOUBLE until a class has been worked out, so it has to be tested
    // before its sign is read.
    if (c == ICS_unclassified || step.cosine == NULL_DOUBLE) return 2;
    // Plus one means the signed distance grows along the march, minus one that it falls; opposite
    // signs at two steps bracket an extremum.
    return step.cosine > 0.0 ? 1 : -1;
}

// The svec of a result: the foot on the whole surface, the patch road's
// parameters mapped from the patch's unit square.
svec* result_svec(const ICS_step& step, const ICS_context* context)
{
    svec s = step.foot;
    // A step that was never given a foot uses the curve point itself, with both parameters unset.
    if (s.surface == nullptr) QCU_set_svec(&s, context->surface, step.c.pvec, NULL_DOUBLE, NULL_DOUBLE);
    if (context->pe_road) {
        const uvbox& b = context->patch_box;
        // Maps linearly from [0, 1] to the patch's range: with a range of 2 to 6, s.u = 0.25
        // becomes 2 + 4 * 0.25 = 3. An unset parameter must skip this, or NULL_DOUBLE would be
        // scaled into a number that looks valid.
        if (s.u != NULL_DOUBLE) s.u = b.u.low + (b.u.high - b.u.low) * s.u;
        if (s.v != NULL_DOUBLE) s.v = b.v.low + (b.v.high - b.v.low) * s.v;
    }
    // The foot may refer to the patch the distance was measured on, while results have to name the
    // context's own surface; the parameters were mapped just above to match.
    s.surface = context->surface;
    return QCU_new_svec(s.surface, s.pvec, s.u, s.v);
}

cvec* result_cvec(const cvec& c) { return QCU_new_cvec(c.curve, c.pvec, c.t); }

// An alternative needs a link to hang from. Without one the item joins the ordinary results, so a
// crossing that was found is not lost.
ICS_results* append(ICS_result_writer* writer, bool as_alternative)
{
    if (as_alternative && writer->alternative_link != nullptr) return ICS__new_alternative(writer);
    return ICS__new_result(writer);
}

// A piece whose two ends coincide within the tolerance counts as closed, even when they lie at
// different curve parameters.
bool open_piece(const ICS_context* context) { return !within(context->start.pvec, context->end.pvec, context->tol); }

// The piece's end lying on the surface: the first result (at the start of
// a closed piece) or a new one.
void end_on_surface(ICS_result_writer* writer, ICS_context* context, ICS_step* a, ICS_step* b)
{
    // An unset distance counts as coming from the back, since only a positive known distance sets
    // the flag.
    const bool a_front = a->distance != NULL_DOUBLE && a->distance > 0.0;
    // On a ring the stretch leaving the start was put off when the march began. Now that the step
    // before the seam is known, the whole stretch across the seam can be sought at once.
    if (context->ring && context->deferred != nullptr) {
        ERR_report(module_name, file_label, "ICS__seek_intersection", ERR_warning, 0,
                   "About to call seek intersection to refine ring bound");
        // The record is copied, freed and cleared before the seek, so the context holds no pointer
        // to freed memory while the nested call runs.
        ICS_step deferred = *context->deferred;
        const ICS_step_class deferred_class = context->deferred_class;
        DS_free(context->deferred);
        context->deferred = nullptr;
        // Across the seam: from a over the end (= start) to the step after it.
        ICS__seek_intersection(writer, context, a, &deferred, ICS__step_class_of(a, context), deferred_class, false,
                               false, true);
        return;
    }
    // On an open piece the end is a point of its own. On a closed piece without earlier results
    // there is nothing to merge with, so a new item is written as well.
    if (open_piece(context) || writer->code != ICS_intersections) {
        ICS__add_on_surface(writer, b, a_front ? ICS_end_from_front : ICS_end_from_back, context);
        return;
    }
    // Start and end are the same point here, so the two half descriptions are joined: the first
    // result knows the side the curve leaves to, and a knows the side it arrives from. Example:
    // start_to_back with an arrival from the front becomes front_to_back.
    ICS_results* first = writer->first;
    if (first->kind == ICS_start_to_front) first->kind = a_front ? ICS_touch_front : ICS_back_to_front;
    else if (first->kind == ICS_start_to_back) first->kind = a_front ? ICS_front_to_back : ICS_touch_back;
    if (!within(b->c.pvec, context->end.pvec, context->tol) && first->cvec != nullptr && first->svec != nullptr) {
        *first->cvec = b->c;
        svec* s = result_svec(*b, context);
        *first->svec = *s;
        DS_free(s);
    }
}

}  // namespace

// Writes a result for a step that lies on the surface. It returns without writing when the point
// is not on the measured surface, or when the step's foot is further than the tolerance from the
// curve point.
void ICS__add_on_surface(ICS_result_writer* writer, ICS_step* step, ICS_crossing_t kind, ICS_context* context)
{
    svec on{};
    if (!COI_pvec_surface(&on, step->c.pvec, context->piece)) return;
    if (step->foot.surface != nullptr && !within(step->foot.pvec, step->c.pvec, context->tol)) return;
    // The step's own foot is preferred; the one just computed fills in when the step has none.
    svec foot = step->foot.surface != nullptr ? step->foot : on;
    int flags = 0;
    const int singular = QSU_svec_is_singular(&foot);
    if (singular == 1 || singular == 4) flags |= ICS_flag_singular;
    if (QCU_classify_pvec_at_ends(step->c.pvec, step->c.curve) == 0) flags |= ICS_flag_terminator;
    // The foot is replaced in a copy, so the caller's step, which may still bound another stretch,
    // keeps its own data.
    ICS_step copy = *step;
    copy.foot = foot;
    ICS_results* item = ICS__new_result(writer);
    ICS__set_result(item, result_cvec(step->c), result_svec(copy, context), kind, flags);
}

// Wraps the two points in a bare step so that result_svec can apply the same parameter mapping as
// for other results. The singular flag is set without a test, so the caller must already know that
// s is a singular point.
void ICS__add_singular(ICS_result_writer* writer, const cvec* c, const svec* s, ICS_crossing_t kind,
                       ICS_context* context)
{
    ICS_results* item = ICS__new_result(writer);
    ICS_step at{};
    at.c = *c;
    at.foot = *s;
    ICS__set_result(item, result_cvec(*c), result_svec(at, context), kind, ICS_flag_singular);
}

// Finds one crossing by root search between two steps. The callers only come here when the
// distances at a and b have opposite signs, and that change of sign is what brackets the root.
void ICS__intersection(ICS_result_writer* writer, ICS_step* a, ICS_step* b, bool as_alternative,
                       ICS_context* context)
{
    const interval range = ICS__parameter_interval(a, b, context);
    if (range.low == NULL_DOUBLE || range.high == NULL_DOUBLE) return;
    ICS_search search{};
    search.context = context;
    search.a = *a;
    search.b = *b;
    // The copies take the bracket's parameters, which may have been shifted by a period, so the
    // search data agrees with the range handed to the solver.
    search.a.c.t = range.low;
    search.b.c.t = range.high;
    double root = NULL_DOUBLE;
    // The seek factor (1.25 for an intersection curve) narrows the root
    // further on curves of that kind.
    const double scale = context->seek_factor * context->curve_parameter_scale;
    // No tolerance on the distance: near a tangency a small distance says
    // little about how far the root is, so only the bracket's width ends
    // the search.
    const int status = REL_two_point(&root, range.low, range.high, scale, NULL_DOUBLE, ICS__distance_callback,
                                     &a->distance, &b->distance, true, &search);
    // A failed search only leaves a warning: no item is written and the writer's code stays as it
    // was, so the march can continue.
    if (status != 0 || root == NULL_DOUBLE) {
        ERR_report(module_name, file_label, "ICS__intersection", ERR_warning, 0,
                   "REL_two_point failed to converge to intersection");
        return;
    }
    ICS_step at{};
    if (!ICS__step_at(&at, root, context)) return;
    ICS__evaluate_step(&at, context);
    // A change of sign alone does not prove a crossing, for the distance may jump. The root is
    // kept only if its foot meets the curve point within the tolerance.
    if (at.foot.surface == nullptr || !within(at.foot.pvec, at.c.pvec, context->tol)) return;
    ICS_results* item = append(writer, as_alternative);
    // The sign at a is enough to give the direction, because b lies on the other side.
    const ICS_crossing_t kind = a->distance > 0.0 ? ICS_front_to_back : ICS_back_to_front;
    ICS__set_result(item, result_cvec(at.c), result_svec(at, context), kind, 0);
    writer->code = ICS_intersections;
}

bool ICS__seek_alternatives(const cvec* c, svec* s, ICS_crossing_t kind, double distance, vector tangent,
                            vector normal, double length)
{
    constexpr double tiny = RES_relative;
    // Written as a negated comparison so that a distance that is not a number is turned away as
    // well.
    if (!(std::fabs(distance) > tiny)) return false;
    // The touching point is on the same side as its neighbours, so the distance does not change
    // sign around it and no pair of crossings can be hidden.
    if ((kind == ICS_touch_back && distance < 0.0) || (kind == ICS_touch_front && distance > 0.0)) return false;
    if (c->curve != nullptr && DS_node_type(c->curve) == SILHOUETTE_nt) return false;
    // Drops the part of the tangent along the normal, leaving the direction in the surface along
    // which its curvature is wanted. For a curve running straight along the normal nothing is
    // left, and the length test below ends the work.
    vector along = tangent - dot(tangent, normal) * normal;
    const double l = std::sqrt(dot(along, along));
    if (!(l > 0.0)) return false;
    along = (1.0 / l) * along;
    double kn = 0.0;
    const int r = QSU_normal_curvature(&kn, s, along);
    if (r != 0 || kn == NULL_DOUBLE) {
        ERR_report(module_name, file_label, "seek_alternatives", ERR_mild_internal, 0,
                   r == 1 ? " Normal curvature is singular at $svec $v " : " Normal curvature failed at $svec $v ", s,
                   along);
        return false;
    }
    vector k = null_vector;
    // The curvature call takes a modifiable cvec, so it works on a copy of the caller's constant
    // one.
    cvec at = *c;
    if (QCU_curvature(&k, &at) != 0 || vector_is_null(k)) {
        ERR_report(module_name, file_label, "seek_alternatives", ERR_mild_internal, 0, " Curvature failed at $cvec ",
                   c);
        return false;
    }
    const double A = dot(normal, k) + kn;
    if (std::fabs(A) > tiny) return length * length < -2.0 * distance / A;
    return true;
}

// Writes the touching point b first, then looks for the two crossings it may stand for. Steps a
// and c are the neighbours on either side; the kind is taken from a alone.
void ICS__touch(ICS_result_writer* writer, ICS_step* a, ICS_step* b, ICS_step* c, ICS_context* context)
{
    if (b->foot.surface == nullptr || !within(b->foot.pvec, b->c.pvec, context->tol)) return;
    const ICS_crossing_t kind = a->distance != NULL_DOUBLE && a->distance > 0.0 ? ICS_touch_front : ICS_touch_back;
    ICS_results* item = ICS__new_result(writer);
    ICS__set_result(item, result_cvec(b->c), result_svec(*b, context), kind, 0);
    writer->code = ICS_intersections;
    svec at = b->foot;
    const vector normal = vector_is_null(b->gradient) ? null_vector : b->gradient;
    if (vector_is_null(normal) || vector_is_null(b->tangent) || b->distance == NULL_DOUBLE) return;
    if (!ICS__seek_alternatives(&b->c, &at, kind, b->distance, b->tangent, normal, gap(a->c.pvec, c->c.pvec)))
        return;
    // If the extremum has slipped through the surface, each half has its own change of sign. With
    // distances 0.3, -0.001 and 0.2 both products are negative, so two crossings are written as
    // alternatives to the touch.
    if (a->distance * b->distance < 0.0) ICS__intersection(writer, a, b, true, context);
    if (b->distance * c->distance < 0.0) ICS__intersection(writer, b, c, true, context);
}

// Fills steps and classes with the interior extrema of the distance, in the order they are found
// from a towards b, and returns how many. Both arrays must have room for two entries.
int ICS__extrema_between(ICS_step* steps, ICS_step_class* classes, ICS_step* a, ICS_step* b,
                         ICS_step_class class_a, ICS_step_class class_b, ICS_context* context)
{
    const int side_a = extremum_side(*a, class_a), side_b = extremum_side(*b, class_b);
    // An extremum at a or b itself (a step that is one already, as when an
    // extremum has become the previous step) does not lie between them.
    const auto between = [&](const ICS_step& e) {
        return !within(e.c.pvec, a->c.pvec, context->tol) && !within(e.c.pvec, b->c.pvec, context->tol);
    };
    int status = 0;
    // Opposite known slopes bracket an extremum directly, so one search settles the matter, and a
    // result lying at a or b gives zero.
    if (side_a != 2 && side_b != 2 && side_a != 0 && side_b != 0 && side_a == -side_b) {
        if (ICS__seek_extremum(&status, &steps[0], &classes[0], a, b, context) && between(steps[0])) return 1;
        return 0;
    }
    double parameters[2];
    int n = 0;
    // With a flat or unknown slope at an end, or equal slopes at both, the ends alone bracket
    // nothing. Intermediate points are taken instead and neighbouring ones are compared for a
    // change of slope.
    if (!ICS__inflection_candidates(&n, parameters, a, b, context, nullptr)) return 0;
    int count = 0;
    ICS_step preceding = *a;
    int preceding_side = side_a;
    for (int i = 0; i < n && count < 2; ++i) {
        ICS_step candidate{};
        if (!ICS__step_at(&candidate, parameters[i], context)) continue;
        const ICS_step_class c = ICS__evaluate_step(&candidate, context);
        const int side = extremum_side(candidate, c);
        if (side != 2 && preceding_side != 2 && side != 0 && side == -preceding_side &&
            gap(candidate.c.pvec, preceding.c.pvec) > context->tol) {
            ICS_step found{};
            ICS_step_class found_class = ICS_unclassified;
            if (ICS__seek_extremum(&status, &found, &found_class, &preceding, &candidate, context) &&
                between(found)) {
                steps[count] = found;
                classes[count] = found_class;
                ++count;
            }
        }
        // Moves on whether or not an extremum was found, so each search covers just the stretch
        // between two neighbouring points.
        preceding = candidate;
        preceding_side = side;
    }
    return count;
}

// Writes whatever results the stretch from a to b holds. Unless nested is set, the stretch is
// first split at its extrema, which leaves pieces on which the signs at the ends can be relied on.
// The start and end flags select the kinds used for the ends of the piece.
void ICS__seek_intersection(ICS_result_writer* writer, ICS_context* context, ICS_step* a, ICS_step* b,
                            ICS_step_class class_a, ICS_step_class class_b, bool a_is_start, bool b_is_end,
                            bool nested)
{
    const double tol = context->tol;
    // A flag that contradicts the step's position is a broken precondition; the failure code then
    // stops the march.
    if ((a_is_start && !within(a->c.pvec, context->start.pvec, tol)) ||
        (b_is_end && !within(b->c.pvec, context->end.pvec, tol))) {
        writer->code = ICS_failure;
        return;
    }
    if (a->distance == NULL_DOUBLE || b->distance == NULL_DOUBLE) return;
    const int singular = b_is_end ? ICS_no_singular : ICS__singular_on_stretch(a, b, context);

    if (!nested && singular == ICS_no_singular) {
        ICS_step extrema[2];
        ICS_step_class classes[2];
        const int n = ICS__extrema_between(extrema, classes, a, b, class_a, class_b, context);
        if (n > 0) {
            // The start of a ring cannot be classified before the march has come round to it, so
            // the step after it is kept and nothing is written yet.
            if (a_is_start && context->ring && !context->pe_road) {
                int k = 0;
                while (k < n && std::fabs(extrema[k].distance) <= tol) ++k;
                // An extremum lying on the surface has no usable side, so the first one clear of
                // it is kept, and b when there is none.
                const ICS_step& chosen = k < n ? extrema[k] : *b;
                context->deferred = static_cast<ICS_step*>(DS_alloc(static_cast<int>(sizeof(ICS_step)), 2, nullptr));
                *context->deferred = chosen;
                context->deferred_class = k < n ? classes[k] : class_b;
                return;
            }
            // The pieces between a, the extrema and b.
            ICS_step* points[4] = {a, &extrema[0], n > 1 ? &extrema[1] : b, b};
            ICS_step_class point_classes[4] = {class_a, classes[0], n > 1 ? classes[1] : class_b, class_b};
            const int last = n + 1;
            for (int i = 1; i <= n; ++i) {
                ICS_step* e = points[i];
                const bool on = std::fabs(e->distance) <= tol;
                if (!on) continue;
                ICS_step* before = points[i - 1];
                ICS_step* after = points[i + 1];
                // An extremum on the surface next to the start or end of the piece takes over as
                // that end's result. Elsewhere it is a touching point between its two neighbours.
                if (i - 1 == 0 && a_is_start) {
                    ICS__add_on_surface(writer, e, after->distance > 0.0 ? ICS_start_to_front : ICS_start_to_back,
                                        context);
                } else if (i + 1 == last && b_is_end) {
                    ICS__add_on_surface(writer, e, before->distance > 0.0 ? ICS_end_from_front : ICS_end_from_back,
                                        context);
                } else {
                    ICS__touch(writer, before, e, after, context);
                }
            }
            for (int i = 0; i < last; ++i) {
                ICS_step* from = points[i];
                ICS_step* to = points[i + 1];
                // A piece next to an extremum already written above is skipped, or the same
                // contact would be found twice. The index tests leave out a and b, which are dealt
                // with by the start and end flags.
                const bool from_on = std::fabs(from->distance) <= tol && i > 0;
                const bool to_on = std::fabs(to->distance) <= tol && i + 1 < last;
                if (from_on || to_on) continue;
                ICS__seek_intersection(writer, context, from, to, point_classes[i], point_classes[i + 1],
                                       a_is_start && i == 0, b_is_end && i + 1 == last, true);
            }
            return;
        }
    }

    if (a_is_start) {
        // Same postponement as in the split case, but with b as the step after the start. Memory
        // already held for a deferred step is reused.
        if (context->ring && !context->pe_road) {
            if (context->deferred == nullptr)
                context->deferred = static_cast<ICS_step*>(DS_alloc(static_cast<int>(sizeof(ICS_step)), 2, nullptr));
            *context->deferred = *b;
            context->deferred_class = class_b;
            return;
        }
        // There is no return after this: the start is written and the rest of the stretch is still
        // examined.
        ICS__add_on_surface(writer, a, b->distance > 0.0 ? ICS_start_to_front : ICS_start_to_back, context);
    }
    if (!b_is_end) {
        if (singular != ICS_no_singular) {
            const svec* s = context->singular[singular];
            // The singular point has to be located on the curve between a and b; if that fails,
            // nothing is written for the stretch.
            cvec on{};
            cvec from = a->c, to = b->c;
            if (!COI_pvec_cvecs(&on, s->pvec, &from, &to, NULL_DOUBLE)) return;
            const bool front = a->distance > 0.0;
            const bool ends_front = b->distance > 0.0;
            // The sides before and after the singular point give the kind, since the surface has
            // no dependable normal there. From 0.4 to -0.2 it is front_to_back, from 0.4 to 0.2
            // touch_front.
            const ICS_crossing_t kind = front ? (ends_front ? ICS_touch_front : ICS_front_to_back)
                                              : (ends_front ? ICS_back_to_front : ICS_touch_back);
            ICS__add_singular(writer, &on, s, kind, context);
            return;
        }
        if (a->distance * b->distance < 0.0) {
            ICS__intersection(writer, a, b, false, context);
            return;
        }
        // Both ends are clear of the surface on one side, yet a run on the surface lies between
        // them, so the curve must have touched. The run's last step stands in for the touching
        // point.
        if (context->sub != nullptr && context->sub->open && std::fabs(a->distance) > tol &&
            std::fabs(b->distance) > tol) {
            ERR_report(module_name, file_label, "ICS__seek_intersection", ERR_warning, 0,
                       "Force tangent solution from on surface data");
            ICS_step mid = context->sub->last;
            ICS__evaluate_step(&mid, context);
            ICS__touch(writer, a, &mid, b, context);
        }
        return;
    }
    end_on_surface(writer, context, a, b);
}
