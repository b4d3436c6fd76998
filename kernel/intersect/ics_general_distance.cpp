// Distance and scale of the general curve/surface method: how far the march
// may step from a curve point, and whether the point already lies on the
// surface; with the distance evaluators that the searches between steps
// reuse.
//
// Invariants:
// - every length handed back lies between 2 x `RES_linear` and the
//   modelling size;
// - a distance evaluation that fails gives a code (6, or 3 on the general
//   surfaces), never an error; only a surface whose scale in the box cannot
//   be found, or of a kind the method does not know, raises one (severe,
//   caught by the method's entry).
#include "kernel/intersect/ics_general.h"

#include "kernel/construct/cns.h"
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "ICS";
constexpr const char* file_label = "ICS_GEN_DISTANCE_SCALE";

// Drops coordinate differences below `RES_small`, so two points that differ only by rounding have
// a gap of exactly 0.
double snapped(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }

double gap(vector a, vector b)
{
    const double x = snapped(a.x - b.x), y = snapped(a.y - b.y), z = snapped(a.z - b.z);
    return std::sqrt(x * x + y * y + z * z);
}

// A zero vector comes back unchanged instead of being divided by its length, so a caller that
// needs a direction has to test for one.
vector unit(vector v)
{
    const double l = std::sqrt(dot(v, v));
    return l > 0.0 ? (1.0 / l) * v : v;
}


// The foot of a point whose field value and gradient are known.
void set_foot(ICS_step* step, node* surface, double value, vector gradient)
{
    // Needs a signed value and a gradient pointing to the positive side: the foot is the point
    // moved back along the unit gradient. A point (5, 0, 2) with value 2 and gradient (0, 0, 3)
    // gets the foot (5, 0, 0). The foot's two parameters are left null.
    const vector n = unit(gradient);
    QCU_set_svec(&step->foot, surface, step->c.pvec - value * n, NULL_DOUBLE, NULL_DOUBLE);
}

// The local scale at a foot point, or the region scale when it cannot be
// found there.
double local_scale(ICS_context* context, svec* foot, const char* routine)
{
    double scale = 0.0;
    // The scale is asked of a copy, so the query cannot alter the foot already stored in the step.
    svec at = *foot;
    if (QSU_scale_at_svec(&scale, &at) == 0 && scale != NULL_DOUBLE) return scale;
    return ICS__region_scale(context, routine);
}

// The distance of the point from the nearest of the singularities and
// degeneracies on the piece (null: none).
double nearest_on_piece(const ICS_context* context, vector p)
{
    // Null, not 0, stands for an empty list here, because 0 would read as a point lying on a
    // singularity; the caller tests for null before using the result.
    double best = NULL_DOUBLE;
    for (int i = 0; i < context->n_on_piece; ++i) {
        const double d = gap(context->on_piece[i].pvec, p);
        if (best == NULL_DOUBLE || d < best) best = d;
    }
    return best;
}

// The distance of the point from the nearest singular point of the
// surface (0 when there is none).
double nearest_singular(const ICS_context* context, vector p)
{
    double best = NULL_DOUBLE;
    for (int i = 0; i < context->n_singular; ++i) {
        const double d = gap(context->singular[i]->pvec, p);
        if (best == NULL_DOUBLE || d < best) best = d;
    }
    return best == NULL_DOUBLE ? 0.0 : best;
}

bool try_rel_outside_hull(vector p, double hull_distance, ICS_context* context)
{
    // Relaxation outside the hull is worth trying only when the nearest singular point is at least
    // as far as both the region scale and the hull. With no singular points `d` is 0, so the test
    // then passes only if the region scale and the hull distance are both no more than 0.
    const double d = nearest_singular(context, p);
    return ICS__region_scale(context, "try_rel_outside_hull") <= d && d >= hull_distance;
}

// The step length near a point of a silhouette of a blend boundary: the
// spacing of the blend's spine chart about the point's parameter, never
// below the region scale.
double blend_bound_scale(const cvec* point, ICS_context* context)
{
    const double region = ICS__region_scale(context, "blend_bound_scale");
    if (!context->silhouette_of_blend || point->t == NULL_DOUBLE) return region;
    // These casts rest on `silhouette_of_blend` alone: when it is set, the context's surface must
    // be a blend boundary whose blend has an intersection curve as its spine.
    auto* bound = reinterpret_cast<BLEND_BOUND_s*>(context->surface);
    auto* spine = reinterpret_cast<INTERSECTION_s*>(reinterpret_cast<BLENDED_EDGE_s*>(bound->blend)->spine);
    CHART_s* chart = QCU_required_chart(spine);
    const int count = QCU_chart_count(chart);
    // The smaller of the logical count and the stored length keeps every index into `h` within the
    // array. The minimum of four points lets the end case below read the last three.
    const int n = std::min(count, static_cast<int>(DS_variable_length(chart)));
    if (n < 4) return region;
    const hvec* h = GDS_hvecs(chart->hvec);
    const double t = point->t;
    const auto len = [](vector v) { return std::sqrt(dot(v, v)); };
    const bool start_t = spine->start != nullptr && spine->start->type == 'T';
    const bool end_t = spine->end != nullptr && spine->end->type == 'T';
    const vector start_l = start_t ? GDS_hvecs(spine->start->hvec)[0].pvec : null_vector;
    const vector end_l = end_t ? GDS_hvecs(spine->end->hvec)[0].pvec : null_vector;
    const int region_of_t = QCU_terminator_region(t, spine);
    double offset = 0.0;
    const int i = std::clamp(QCU_chart_parameter_to_index(&offset, t, chart), 0, n - 1);
    // From here `b` and `c` are the ends of the spine chord about the parameter, `p` is the length
    // of the chord before it and `q` of the one after, each null where there is none. A terminator
    // of type 'T' supplies a further point beyond the chart's first or last one.
    const auto chord = [&](int a, int b) { return len(h[b].pvec - h[a].pvec); };
    vector b{}, c{};
    double p = NULL_DOUBLE, q = NULL_DOUBLE;
    if (region_of_t == 0 && start_t) {
        b = start_l;
        c = h[0].pvec;
        q = chord(0, 1);
    } else if (region_of_t == 1 && end_t) {
        b = h[n - 1].pvec;
        c = end_l;
        p = chord(n - 2, n - 1);
    } else if (i == n - 1) {
        // Beyond the last chart point: the nearest chords alone.
        double shortest = std::min(chord(n - 2, n - 1), chord(n - 3, n - 2));
        if (end_t) shortest = std::min(shortest, len(end_l - h[n - 1].pvec));
        return std::max(shortest, region);
    } else {
        b = h[i].pvec;
        c = h[i + 1].pvec;
        if (i > 0) p = chord(i - 1, i);
        else if (start_t) p = len(h[0].pvec - start_l);
        if (i + 2 < n) q = chord(i + 1, i + 2);
        else if (end_t) q = len(end_l - h[n - 1].pvec);
    }
    const double h_bc = len(c - b);
    if (h_bc <= 0.0) return region;
    // The room each way is measured from the point's projection on the chord, capped at the
    // chord's length because the projection may fall beyond an end, then raised to the
    // neighbouring chord. With a chord of 4, the projection 1 from `b`, `p` 2 and `q` 3, forward
    // is max(3, 3) = 3 and backward is max(1, 2) = 2, so the answer is 2 unless the region scale
    // is larger.
    const vector foot = MAT_project_point_on_line(point->pvec, b, (1.0 / h_bc) * (c - b));
    double forward = std::min(len(c - foot), h_bc);
    if (q != NULL_DOUBLE) forward = std::max(forward, q);
    double backward = std::min(len(foot - b), h_bc);
    if (p != NULL_DOUBLE) backward = std::max(backward, p);
    return std::max(std::min(forward, backward), region);
}

// The distance of a point from a box (0 inside or without a box).
double box_gap(vector p, const box* b)
{
    // A missing box gives 0, which makes `general_case` treat the point as inside and measure it.
    if (b == nullptr || b->x.low == NULL_DOUBLE) return 0.0;
    return COI_pvec_in_box(p, *b, 0.0) ? 0.0 : MAT_point_box_distance(p, *b);
}

bool thinner_than(const box* b, double tol)
{
    // One thin side is enough. A nearly flat box says little about nearness, so `general_case`
    // then measures the surface even for points outside the box.
    if (b == nullptr || b->x.low == NULL_DOUBLE) return false;
    return b->x.high - b->x.low < tol || b->y.high - b->y.low < tol || b->z.high - b->z.low < tol;
}

// The shallow-approach reduction of a scale-sized step near a surface with
// a distance function, while the march is young.
double reduced_for_approach(double length, double scale, double d, ICS_step* step, const ICS_context* context)
{
    double cosine = 0.0;
    // Only the first steps of a march are cut, and only where the cosine is known and below 0.5;
    // for a unit gradient that means the curve runs within 30 degrees of the tangent plane.
    if (context->n_steps >= 21 || !ICS__step_cosine(&cosine, step) || std::fabs(cosine) >= 0.5) return length;
    // The tests run from the strongest cut to the weakest, and the first that holds decides. With
    // scale 1 and `d` 0.0005, 1 is not above 5 but is above 0.5, so the step becomes 0.1 of its
    // length. Reversing the order would let the factor 0.5 take every case.
    if (scale > 10000.0 * d) return 0.01 * length;
    if (scale > 1000.0 * d) return 0.1 * length;
    if (scale > 20.0 * d) return 0.5 * length;
    return length;
}

// Surfaces with a distance function, by kind. Returns the code.
int distance_function_case(double* length, int* kind, ICS_step* step, ICS_context* context)
{
    // The code tells the march what is known. 0 and 1 come with a gradient on the main roads, 0
    // for a step taken from the distance and 1 for a step of the scale's size; 2 means within
    // tolerance of the surface, 4 a distance without a gradient, 5 a point on the other support's
    // axis and 6 no measurement.
    constexpr const char* routine = "ICS__scale_or_distance";
    node* s = context->piece;
    const double tol = context->tol;
    switch (context->piece_type) {
    case PLANE_nt:
    case CYLINDER_nt:
    case CONE_nt:
    case SPHERE_nt:
    case TORUS_nt:
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt: {
        char exact = 0;
        double value = NULL_DOUBLE;
        vector g = null_vector;
        const int r = QSU_distance(&exact, &value, &g, nullptr, s, step->c.pvec, 1, NULL_DOUBLE);
        // Result 0 carries a distance but no gradient, so neither foot nor cosine can be set. The
        // step is then the distance itself or, on the surface, the minimum step.
        if (r == 0) {
            step->distance = value;
            const double d = std::fabs(value);
            if (d > tol) {
                *length = d, *kind = ICS_length_distance;
                return 4;
            }
            *length = ICS__min_step(), *kind = ICS_length_scale;
            return 2;
        }
        if (r != 1 && r != 2) {
            *length = ICS__region_scale(context, routine), *kind = ICS_length_distance;
            return 0;
        }
        step->distance = value;
        step->gradient = g;
        step->cosine = NULL_DOUBLE;
        set_foot(step, s, value, g);
        // The scale at the foot is used only when the evaluator reports the distance as exact;
        // otherwise the foot is an estimate and the scale of the whole region stands in.
        const double scale = exact != 0 ? local_scale(context, &step->foot, routine)
                                        : ICS__region_scale(context, routine);
        const double d = std::fabs(value);
        if (d <= tol) {
            *length = scale, *kind = ICS_length_scale;
            return 2;
        }
        // Away from the surface the distance is the longer useful step: with scale 2, `d` = 5
        // gives a step of 5 and code 0, while `d` = 1 gives at most the scale of 2 and code 1.
        if (d >= scale + tol) {
            *length = d, *kind = ICS_length_distance;
            return 0;
        }
        // The length limit makes steps follow the distance even below the scale: with scale 10,
        // limit 3 and `d` = 4 the step is 3 instead of 10.
        if (context->length_limit != NULL_DOUBLE && d >= context->length_limit + tol) {
            *length = 0.75 * d, *kind = ICS_length_distance;
            return 0;
        }
        *length = reduced_for_approach(scale, scale, d, step, context), *kind = ICS_length_scale;
        return 1;
    }
    case BLENDED_EDGE_nt:
    case OFFSET_SURF_nt: {
        char exact = 0;
        double value = NULL_DOUBLE;
        vector g = null_vector;
        const int r = context->piece_type == BLENDED_EDGE_nt
                          ? QSU_function(&value, &g, nullptr, s, step->c.pvec, 1, NULL_DOUBLE)
                          : QSU_distance(&exact, &value, &g, nullptr, s, step->c.pvec, 1, NULL_DOUBLE);
        const double scale = ICS__region_scale(context, routine);
        // Nothing has been stored in the step yet, so its distance stays null along with code 6.
        if (r != 0 && r != 1 && r != 2) {
            *length = scale, *kind = ICS_length_distance;
            return 6;
        }
        step->distance = value;
        const bool with_gradient = r != 0;
        if (with_gradient) {
            step->gradient = g;
            step->cosine = NULL_DOUBLE;
            set_foot(step, s, value, g);
        }
        const double d = std::fabs(value);
        if (d <= tol) {
            *length = scale, *kind = ICS_length_scale;
            return 2;
        }
        // The scale is kept until three quarters of the distance reaches it: with scale 1, `d` =
        // 1.2 steps 1 and `d` = 1.4 steps 1.05. A distance within tolerance of the scale also
        // takes the 0.75 branch.
        if (std::fabs(d - scale) > tol && 0.75 * d < scale) {
            *length = scale, *kind = ICS_length_scale;
            return with_gradient ? 1 : 4;
        }
        *length = 0.75 * d, *kind = ICS_length_distance;
        return with_gradient ? 0 : 4;
    }
    case BLEND_BOUND_nt: {
        double value = NULL_DOUBLE;
        vector g = null_vector;
        svec foot{};
        const int r = ICS__blend_bound_distance(&foot, &value, &g, s, &step->c, true);
        if (r == 2 || r == 3) {
            step->distance = value;
            // The evaluator fills `foot` only with result 3, so copying it for result 2 would
            // overwrite the step's foot with an empty one.
            if (r == 3) {
                step->gradient = g;
                step->cosine = NULL_DOUBLE;
                step->foot = foot;
            }
            const double bscale = blend_bound_scale(&step->c, context);
            const double d = std::fabs(value);
            if (d <= tol) {
                *length = bscale, *kind = ICS_length_scale;
                return 2;
            }
            if (std::fabs(d - bscale) > tol && bscale > 0.75 * d) {
                *length = bscale, *kind = ICS_length_scale;
                return r == 3 ? 1 : 4;
            }
            *length = 0.75 * d, *kind = ICS_length_distance;
            return r == 3 ? 0 : 4;
        }
        // Without a distance, a point on the other support's axis gets its own code and a step of
        // a hundredth of the region scale, but not less than the minimum step, so that the march
        // moves off the axis.
        cvec on{};
        if (context->other_axis != nullptr && COI_pvec_curve(&on, step->c.pvec, context->other_axis, NULL_DOUBLE)) {
            *length = std::max(0.01 * ICS__region_scale(context, routine), ICS__min_step());
            *kind = ICS_length_distance;
            return 5;
        }
        *length = ICS__region_scale(context, routine), *kind = ICS_length_distance;
        return 6;
    }
    default: ERR_report(module_name, file_label, routine, ERR_severe, 0, "Unexpected surface type");
    }
    return 6;
}

// General surfaces: the patch road, or swept, spun and B-surfaces (and
// offsets of them), measured by relaxation near their hulls.
int general_case(double* length, int* kind, ICS_step* step, const box* hull_box, ICS_context* context)
{
    constexpr const char* routine = "ICS__scale_or_distance";
    const double tol = context->tol;
    const double min_step = ICS__min_step();
    const vector p = step->c.pvec;
    cvec on_axis_cvec{};
    const bool on_axis = context->axis != nullptr && COI_pvec_curve(&on_axis_cvec, p, context->axis, NULL_DOUBLE);

    double hull_distance = 0.0;
    bool inside, compute;
    // Measuring a general surface means relaxation, so the hull or box screens points first. Being
    // inside always sets `compute`; a point outside is measured only for a thin box, a distant
    // singular point on the patch road, or `force_outside`.
    if (!context->pe_road) {
        hull_distance = box_gap(p, hull_box);
        inside = hull_distance < tol;
        compute = inside || thinner_than(hull_box, tol) || context->force_outside;
    } else {
        inside = ICS__hull_distance(&hull_distance, context->hull, p);
        compute = inside || try_rel_outside_hull(p, hull_distance, context) || context->force_outside;
    }

    bool found = false;
    if (compute) {
        svec foot{};
        vector normal = null_vector;
        const double distance = ICS__surface_distance(&foot, &normal, &found, context->piece, p, context);
        if (found && distance != NULL_DOUBLE) {
            step->distance = distance;
            step->foot = foot;
            step->gradient = normal;
            step->cosine = NULL_DOUBLE;
            // The true gap to the foot is used here, not the signed distance, which is only the
            // part along the normal. With the foot at the origin, normal (0, 0, 1) and the point
            // at (3, 0, 4), the signed distance is 4 but the gap is 5, and only the gap shows
            // whether the point is on the surface.
            const double d = gap(p, foot.pvec);
            double scale = local_scale(context, &step->foot, routine);
            if (d <= tol) {
                *length = scale < RES_session_linear() ? min_step : scale, *kind = ICS_length_scale;
                return 2;
            }
            // Unlike the surfaces with a distance function, the length limit here gives the full
            // gap as the step, not three quarters of it.
            if (d >= scale + tol || (context->length_limit != NULL_DOUBLE && d >= context->length_limit + tol)) {
                *length = d, *kind = ICS_length_distance;
                return 0;
            }
            *length = scale, *kind = ICS_length_scale;
            double cosine = 0.0;
            if (context->reduce_step && 20.0 * d < scale && ICS__step_cosine(&cosine, step) && std::fabs(cosine) < 0.5)
                *length *= 0.5;
            return 1;
        }
        found = false;
    }
    const double region_scale = ICS__region_scale(context, routine);
    // Inside the hull a failed relaxation may hide a nearby surface, so the step is only half the
    // region scale and the code reports the failure. Points on the symmetry axis are left to the
    // next case, which gives them code 5.
    if (compute && inside && !on_axis) {
        *length = std::max(0.5 * region_scale, min_step);
        if (step->distance != NULL_DOUBLE) *length = std::max(*length, std::fabs(step->distance));
        *kind = ICS_length_distance;
        return 6;
    }
    if (on_axis) {
        if (!inside && region_scale < hull_distance)
            *length = std::max(min_step, hull_distance), *kind = ICS_length_hull_distance;
        else
            *length = std::max(0.5 * region_scale, min_step), *kind = ICS_length_distance;
        return 5;
    }
    // Since being inside implies `compute`, a point that gets here is outside the hull and has no
    // measured distance. Beyond the region scale the hull distance is the step; nearer, the scale
    // is.
    if (hull_distance <= region_scale)
        *length = std::max(region_scale, min_step), *kind = ICS_length_scale;
    else
        *length = std::max(min_step, hull_distance), *kind = ICS_length_hull_distance;
    return 3;
}

}  // namespace

bool ICS__step_cosine(double* cosine, ICS_step* step)
{
    // The cosine is cached, so code that replaces the gradient or the tangent must set it back to
    // null, as the distance cases do, or a stale value is returned.
    if (step->cosine == NULL_DOUBLE) {
        if (vector_is_null(step->tangent) || vector_is_null(step->gradient)) return false;
        step->cosine = dot(step->tangent, step->gradient);
    }
    *cosine = step->cosine;
    return true;
}

double ICS__min_step() { return 10000.0 * RES_session_linear(); }

double ICS__region_scale(ICS_context* context, const char* routine)
{
    // A negative value marks the scale as not computed. It belongs to the pair of piece and
    // region, so a change of either needs -1 put back. A null scale is kept as 0, which callers
    // must accept as a valid answer.
    if (context->region_scale < 0.0) {
        double scale = 0.0;
        if (QSU_scale_in_box(&scale, context->piece, context->region) == 2)
            ERR_report(module_name, file_label, routine, ERR_severe, 0, "Failed to find scale in box");
        context->region_scale = scale == NULL_DOUBLE ? 0.0 : scale;
    }
    return context->region_scale;
}

int ICS__scale_or_distance(double* length, int* kind, bool* inside, ICS_step* step, const box* hull_box,
                           ICS_context* context)
{
    // Results of an earlier measurement are cleared so that a failed one leaves nulls. The foot is
    // not cleared: it is fresh only when this call has also set the gradient.
    step->distance = NULL_DOUBLE;
    step->gradient = null_vector;
    step->cosine = NULL_DOUBLE;
    const bool with_box = context->region.x.low != NULL_DOUBLE;
    *inside = !with_box || COI_pvec_in_box(step->c.pvec, context->region, 0.0);
    // No curve point nearer than this distance lies in the box of interest, so a shorter step can
    // be raised to it without passing over anything inside the box.
    const double box_distance = *inside ? 0.0 : MAT_point_box_distance(step->c.pvec, context->region);

    const int code = context->pe_road || context->general_surface
                         ? general_case(length, kind, step, hull_box, context)
                         : distance_function_case(length, kind, step, context);

    // Final adjustments.
    if (!*inside && *length < box_distance) *length = box_distance, *kind = ICS_length_box_distance;
    const double min_step = ICS__min_step();
    // Near a singularity the local scale can collapse and stall the march, so the step is raised
    // to reach the singular point when that is close. Counted in minimum steps, a length of 0.05
    // with the nearest point at 3 becomes 3; with the nearest at 60 it stays 0.05. A step raised
    // to the box distance has another kind and is not touched.
    if (*kind == ICS_length_scale && *length < 0.1 * min_step && context->n_on_piece > 0) {
        const double d = nearest_on_piece(context, step->c.pvec);
        if (d != NULL_DOUBLE && *length < d && d < 50.0 * min_step) *length = d;
    }
    *length = std::min(*length, RES_size());
    *length = std::max(*length, 2.0 * RES_linear());
    // The lower bound is applied after the upper one, so a zero scale still gives a step that
    // moves the march.
    return code;
}

double ICS__surface_distance(svec* foot, vector* normal, bool* found, node* surface, vector point,
                             ICS_context* context)
{
    *normal = null_vector;
    if (DS_node_type(surface) == BLEND_BOUND_nt) {
        char exact = 0;
        double value = NULL_DOUBLE;
        vector g = null_vector;
        const int r = QSU_distance(&exact, &value, &g, nullptr, surface, point, 1, NULL_DOUBLE);
        // Result 0 has a distance but no gradient, and the foot cannot be placed without one, so
        // it counts as a failure here and the foot gets a null surface.
        if (r != 1 && r != 2) {
            QCU_set_svec(foot, nullptr, point, NULL_DOUBLE, NULL_DOUBLE);
            return NULL_DOUBLE;
        }
        *normal = unit(g);
        QCU_set_svec(foot, surface, point - value * *normal, NULL_DOUBLE, NULL_DOUBLE);
        return value;
    }
    *found = false;
    const double tol = context->tol;
    // Two relaxations are tried, each from a fresh estimate. Singular points within tolerance are
    // checked between them, so such a point becomes the foot before mode 0 is attempted.
    for (int mode : {1, 0}) {
        REL_su_est_s estimate{};
        int status = 0;
        if (REL_est_parms_on_surface(&estimate, surface, point, 0, NULL_DOUBLE) != nullptr &&
            REL_to_surface(foot, &status, mode, &estimate) && (status == 0 || status == 5))
            *found = true;
        if (*found || mode == 0) break;
        // Not relaxed: a singular point close by is the foot.
        for (int i = 0; i < context->n_singular && !*found; ++i) {
            if (gap(context->singular[i]->pvec, point) <= tol) {
                *foot = *context->singular[i];
                *found = true;
            }
        }
        if (*found) break;
    }
    if (!*found) return NULL_DOUBLE;
    vector n = null_vector;
    svec at = *foot;
    // The pseudo-normal serves where the ordinary normal does not exist, and starts from a fresh
    // copy because the first query may have changed `at`. If both fail, null is returned although
    // `found` is already true, so callers must test both.
    if (QSU_normal(&n, &at, true) != 0 || vector_is_null(n)) {
        at = *foot;
        if (!QSU_pseudo_normal(&n, &at) || vector_is_null(n)) return NULL_DOUBLE;
    }
    *normal = n;
    return dot(n, point - foot->pvec);
}

// Answers 1 for failure, 2 for a value and 3 for a value with gradient and foot. A ball centre is
// placed at range `r` above the point's foot on one support, and its underlying distance on side
// `k`, less `o`, is the value. With supports z = 0 and x = 0, normals along +z and +x and both
// ranges 2, the point (5, 7, 0) has centre (5, 7, 2) and value 5 - 2 = 3; the value is 0 at x = 2.
int ICS__blend_bound_distance(svec* foot, double* value, vector* gradient, node* surface, cvec* point,
                              bool want_gradient)
{
    *value = NULL_DOUBLE;
    if (gradient != nullptr) *gradient = null_vector;
    vector g = null_vector;
    vector* gp = want_gradient && gradient != nullptr ? &g : nullptr;

    auto* bound = reinterpret_cast<BLEND_BOUND_s*>(surface);
    node* blend = DS_node_type(surface) == BLEND_BOUND_nt ? bound->blend : nullptr;
    bool done = false;
    int result = 1;
    if (blend != nullptr && DS_node_type(blend) == BLENDED_EDGE_nt) {
        auto* edge = reinterpret_cast<BLENDED_EDGE_s*>(blend);
        const int k = bound->boundary == 1 ? 1 : 0;
        node* support = edge->surface[1 - k];
        const double r = edge->range[1 - k];
        const double o = edge->range[k];
        bool reverse = false;
        svec on{};
        bool found = false;
        // Whether the foot on the support is known: found, or, for a curve
        // that has no way to one, the point itself.
        bool foot_set = false;
        node* curve = point->curve;
        const int ct = curve == nullptr ? 0 : DS_node_type(curve);
        if (ct == INTERSECTION_nt) {
            auto* ix = reinterpret_cast<INTERSECTION_s*>(curve);
            for (int i = 0; i < 2 && !found; ++i) {
                node* tried = ix->surface[i];
                // An intersection curve can give the foot directly when one of its surfaces is the
                // support. When the support is itself a blend and one surface is a boundary of it,
                // the foot is taken on the curve's other surface instead, with the normal turned
                // round if that blend's range on the same side is positive.
                if (tried == support) {
                    found = QCS_svec_from_cvec(&on, support, point) == 0;
                } else if (support != nullptr && DS_node_type(support) == BLENDED_EDGE_nt && tried != nullptr &&
                           DS_node_type(tried) == BLEND_BOUND_nt &&
                           reinterpret_cast<BLEND_BOUND_s*>(tried)->blend == support) {
                    const int j = reinterpret_cast<BLEND_BOUND_s*>(tried)->boundary == 1 ? 1 : 0;
                    found = QCS_svec_from_cvec(&on, ix->surface[1 - i], point) == 0;
                    if (found && reinterpret_cast<BLENDED_EDGE_s*>(support)->range[1 - j] > RES_linear())
                        reverse = true;
                }
            }
        } else if ((ct == B_CURVE_nt && support != nullptr && DS_node_type(support) == B_SURFACE_nt) ||
                   (ct == SP_CURVE_nt && reinterpret_cast<SP_CURVE_s*>(curve)->surface == support)) {
            found = QCS_svec_from_cvec(&on, support, point) == 0;
        } else {
            // The point stands in for its foot, but `found` stays false, so only the cone rule can
            // use it. Any other support then goes to the general distance function further down.
            QCU_set_svec(&on, support, point->pvec, NULL_DOUBLE, NULL_DOUBLE);
            foot_set = true;
        }
        if (found && QSU_parameterise_svec(&on) != 0) found = false;
        foot_set = foot_set || found;

        // The normal at the foot. The cone rule needs a foot: it applies
        // once one was found, or for a curve whose foot is its own point; a
        // point of an intersection, or of a curve in the support, whose foot
        // was not found has none to place the centre from.
        vector n = null_vector;
        double m[9] = {};
        bool have_m = false;
        bool have_n = false;
        // On the cone's axis, within angular tolerance, the surface normal has no single
        // direction. The axis with its part along the tangent removed is used: axis (0, 0, 1) and
        // tangent (0.6, 0, 0.8) give (-0.8, 0, 0.6). No derivative of the normal comes with it, so
        // this rule ends in result 2.
        if (foot_set && support != nullptr && DS_node_type(support) == CONE_nt) {
            auto* cone = reinterpret_cast<CONE_s*>(support);
            const vector axis = MAT_snap_small_components(cone->axis);
            const vector d = MAT_snap_small_components(point->pvec - cone->pvec);
            const vector c = MAT_snap_small_components(cross(axis, d));
            vector t = null_vector;
            if (dot(c, c) <= RES_angular_squared() * dot(axis, axis) * dot(d, d) && QCU_tangent(&t, point) == 0) {
                n = unit(cross(unit(cross(t, axis)), t));
                if (cone->sense == '-') n = -1.0 * n;
                have_n = true;
            }
        }
        if (found && !have_n) {
            double dist = 0.0;
            const int r2 = QSU_para_svec_dist(&dist, &n, gp != nullptr ? m : nullptr, &on, gp != nullptr ? 2 : 1);
            if (r2 == 3 || vector_is_null(n)) return 1;
            have_n = true;
            have_m = gp != nullptr && r2 == 2;
        }
        if (have_n) {
            // The normal and its derivative matrix must turn together, or the gradient would
            // belong to a centre on the other side.
            if (reverse) {
                n = -1.0 * n;
                for (double& e : m) e = -e;
            }
            const vector centre = on.pvec + r * n;
            char exact = 0;
            double dist = NULL_DOUBLE;
            vector ug = null_vector;
            const int r3 = QSU_blend_underlying_distance(&exact, &dist, gp != nullptr ? &ug : nullptr, nullptr, blend,
                                                         k, centre, gp != nullptr ? 1 : 0, NULL_DOUBLE);
            if (r3 != 0 && r3 != 1 && r3 != 2) return 1;
            *value = dist - o;
            if (r3 >= 1 && have_m && gp != nullptr) {
                // Chain rule: the centre moves with the foot and, scaled by `r`, with the turning
                // normal, so the gradient at the centre gains `r` times the matrix applied to it.
                const vector mg{m[0] * ug.x + m[1] * ug.y + m[2] * ug.z, m[3] * ug.x + m[4] * ug.y + m[5] * ug.z,
                                m[6] * ug.x + m[7] * ug.y + m[8] * ug.z};
                g = ug + r * mg;
                result = 3;
            } else {
                result = 2;
            }
            done = true;
        }
    }
    if (!done) {
        char exact = 0;
        double dist = NULL_DOUBLE;
        const int r = QSU_distance(&exact, &dist, gp, nullptr, surface, point->pvec, gp != nullptr ? 1 : 0,
                                   NULL_DOUBLE);
        if (r == 0) {
            *value = dist;
            result = 2;
        } else if (r == 1 || r == 2) {
            *value = dist;
            result = gp != nullptr ? 3 : 2;
        } else {
            return 1;
        }
    }
    // Result 3 can only arise with a gradient pointer supplied, so the write needs no test. The
    // foot is a single step of the value along the gradient; with result 2 the caller's foot is
    // left untouched.
    if (result == 3) {
        *gradient = g;
        QCU_set_svec(foot, surface, point->pvec - *value * unit(g), NULL_DOUBLE, NULL_DOUBLE);
    }
    return result;
}

// True means inside or within `RES_linear` of every plane. False with distance 0 means the hull
// could not be used, while a point found outside has a distance above `RES_linear`.
bool ICS__hull_distance(double* distance, const HULL_s* hull, vector point)
{
    *distance = 0.0;
    if (hull == nullptr) return false;
    const int dim = hull->dimension;
    if (dim != 2 && dim != 3) return false;
    // Planes are stored as pairs of vectors: a point on the plane and its
    // outward normal.
    const vector* v = hull->vecs;
    const int n = hull->plane_count;
    // Each plane takes two vectors, so a count that the stored array cannot hold is refused before
    // anything is read.
    if (n < 0 || 2L * n > DS_variable_length(hull)) return false;
    bool outside = false;
    double worst = 0.0;
    for (int i = 0; i < n; ++i) {
        const vector p = v[2 * i], nrm = v[2 * i + 1];
        double value;
        // In a flat hull the first pair is the plane it lies in, and leaving that plane on either
        // side counts as outside; the other planes bound on one side only.
        if (dim == 2 && i == 0)
            value = std::fabs(dot(nrm, point - p));
        else
            value = dot(nrm, p - point);
        // The largest single excess is kept, not a combination. Outside two perpendicular planes
        // with unit normals by 3 and 4, the answer is 4 although the corner is 5 away, so the step
        // errs on the short side.
        if (value > RES_linear()) {
            outside = true;
            worst = std::max(worst, value);
        }
    }
    if (!outside) return true;
    *distance = worst;
    return false;
}

double ICS__blend_bound_scale(const cvec* point, ICS_context* context) { return blend_bound_scale(point, context); }
