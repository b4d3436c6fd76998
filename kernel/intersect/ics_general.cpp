// The general curve/surface method: a piece of any curve against a surface
// of any kind when no closed form applies.
//
// The method builds a context once, then chooses a road: a line along the
// surface's axis of symmetry is answered from the points where the axis
// meets the surface; a PE surface is marched patch by patch; blends may go
// through their own polyline road first (ics_general_blend.cpp); everything
// else goes through the polyline road, which falls back on marching along
// the curve (ics_general_step.cpp) and seeking between the steps
// (ics_general_seek.cpp).
//
// Invariants:
// - everything the context holds (singular points, the run record, axis
//   lines, patch surfaces, approximations) is released on every way out,
//   unwinding included: only the result list stays in the caller's frame;
// - a road that fails, or reports a failure through its candidates, is made
//   good by marching the whole piece; it never answers "no intersection"
//   on its own.
#include "kernel/intersect/ics_general.h"

#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/facet/pwl.h"
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

constexpr const char* module_name = "ICS";
constexpr const char* file_label = "ICS_GENERAL";

// The piecewise-linear switch, one for the module (nothing in the system
// turns it off).
std::atomic<bool> use_pwl_switch{true};

// Differences smaller than RES_small become exactly zero, so rounding noise in one coordinate adds
// nothing to the sum of squares in within().
double snapped(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }

// Compares squares, so no root is taken, and the limit itself counts as near: a difference of (3,
// 4, 0) gives 25, which passes for tol 5 and fails for tol 4.9.
bool within(vector a, vector b, double tol)
{
    const double x = snapped(a.x - b.x), y = snapped(a.y - b.y), z = snapped(a.z - b.z);
    return x * x + y * y + z * z <= tol * tol;
}

// ICS__phase2 uses this to keep these five kinds off the polyline road; they go straight to the
// march.
bool is_analytic(int type)
{
    return type == PLANE_nt || type == CYLINDER_nt || type == CONE_nt || type == SPHERE_nt || type == TORUS_nt;
}

// An offset surface is judged by the surface directly beneath it. The look goes one level deep, so
// an offset of an offset answers false.
bool is_general(node* surface)
{
    const int type = DS_node_type(surface);
    if (type == SWEPT_SURF_nt || type == SPUN_SURF_nt || type == B_SURFACE_nt) return true;
    if (type != OFFSET_SURF_nt) return false;
    node* under = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
    if (under == nullptr) return false;
    const int u = DS_node_type(under);
    return u == SWEPT_SURF_nt || u == SPUN_SURF_nt || u == B_SURFACE_nt;
}

// The singular points of a surface and its singularities and degeneracies
// on the piece, into the context.
void find_singularities(ICS_context* context, node* surface)
{
    // The count is forced to zero when there is no array or the count is negative, so later loops
    // can rely on n_singular alone.
    context->singular = QSU_singularities(&context->n_singular, surface);
    if (context->singular == nullptr || context->n_singular < 0) context->n_singular = 0;
    // Squeezes null entries out in place and keeps the order: {a, null, b} becomes {a, b} with a
    // count of 2. axis_results dereferences these entries without testing them.
    int present = 0;
    for (int i = 0; i < context->n_singular; ++i)
        if (context->singular[i] != nullptr) context->singular[present++] = context->singular[i];
    context->n_singular = present;
    // Keeps the points that lie on the piece between the context's start and end, so both must be
    // set before this runs. The array is filtered in place and freed when nothing is left:
    // on_piece is then null, with a count of zero.
    int n = 0;
    svec* all = QSU_singularities_and_degeneracies(&n, surface);
    int kept = 0;
    for (int i = 0; all != nullptr && i < n; ++i) {
        cvec on{};
        if (COI_pvec_cvecs(&on, all[i].pvec, &context->start, &context->end, NULL_DOUBLE)) all[kept++] = all[i];
    }
    if (all != nullptr && kept == 0) {
        DS_free(all);
        all = nullptr;
    }
    context->on_piece = all;
    context->n_on_piece = kept;
}

// The singular points are freed one by one and then their array, while on_piece is a single block.
// Pointers and counts are cleared afterwards, so a second call does nothing.
void free_singularities(ICS_context* context)
{
    for (int i = 0; i < context->n_singular; ++i)
        if (context->singular[i] != nullptr) DS_free(context->singular[i]);
    if (context->singular != nullptr) DS_free(context->singular);
    if (context->on_piece != nullptr) DS_free(context->on_piece);
    context->singular = nullptr;
    context->on_piece = nullptr;
    context->n_singular = context->n_on_piece = 0;
}

// Gives a temporary line that the caller owns and must delete, or null when the surface is null,
// the symmetry query returns non-zero or the direction found is null.
node* symmetry_axis(node* surface)
{
    if (surface == nullptr) return nullptr;
    vector p = null_vector, d = null_vector;
    int around = 3;
    if (QCS_surface_symmetry(&p, &d, &around, surface) != 0 || vector_is_null(d)) return nullptr;
    return reinterpret_cast<node*>(GDS_create_line(p, d, DS_temporary));
}

void build_context(ICS_context* c, ICS_results* results, cvec* start, cvec* end, node* surface, box region,
                   int extend)
{
    *c = {};
    // The writer appends to the caller's list. The context does not own that list, which is why
    // release_context leaves it alone.
    c->writer = ICS__writer(results);
    c->surface = surface;
    c->surface_type = DS_node_type(surface);
    c->natural_u = c->natural_v = null_interval;
    // A blend bound is not classified, so its natural ranges stay null; phase2_dispatcher has to
    // cope with that.
    if (c->surface_type != BLEND_BOUND_nt) {
        QSU_p_space_class p{};
        QSU_classify_p_space(&p, surface);
        c->natural_u = p.u;
        c->natural_v = p.v;
    }
    c->piece = surface;
    c->piece_type = c->surface_type;
    c->patch_box = {null_interval, null_interval};
    c->region = region;
    // A null x.low stands for "no box given", and the same test is used throughout the file. The
    // size then falls back on twice RES_size(); otherwise it is the box diagonal, for example 13
    // for a box of 3 by 4 by 12.
    if (region.x.low == NULL_DOUBLE) {
        c->region_size = 2.0 * RES_size();
    } else {
        const vector diagonal{region.x.high - region.x.low, region.y.high - region.y.low,
                              region.z.high - region.z.low};
        c->region_size = std::sqrt(dot(diagonal, diagonal));
    }
    c->start = *start;
    c->end = *end;
    node* curve = start->curve;
    c->curve_type = DS_node_type(curve);
    QCU_classify_p_space(&c->curve_space, curve);
    c->curve_parameter_scale = QCU_parameter_scale(curve);
    // Writing the test as !(scale > 0.0) turns away NaN as well as zero and negative values, so
    // the stored scale is positive.
    if (c->curve_parameter_scale == NULL_DOUBLE || !(c->curve_parameter_scale > 0.0)) c->curve_parameter_scale = 1.0;
    c->curve_global_scale = QSU_curve_global_scale(curve);
    c->curve_sense = coi__dup_sense(curve) == '-' ? '-' : '+';
    // Zero means "not periodic"; the ring tests here and in ICS__reset_march rely on it.
    c->period = 0.0;
    if (c->curve_space.start == QCU_periodic && !interval_is_null(c->curve_space.range))
        c->period = c->curve_space.range.high - c->curve_space.range.low;

    c->tol = RES_linear();
    c->distance = RES_linear();
    c->accept = RES_linear();
    c->region_scale = -1.0;
    c->length_limit = NULL_DOUBLE;
    c->seek_factor = c->curve_type == INTERSECTION_nt ? 1.25 : 1.0;
    c->extend = extend;
    c->extend_not_2 = extend != 2;
    // A ring is a periodic curve whose piece starts and ends at the same point within tol. It
    // needs period and tol, so both are set above.
    c->ring = c->period > 0.0 && within(start->pvec, end->pvec, c->tol);

    c->general_surface = is_general(surface);
    c->blended_edge = c->surface_type == BLENDED_EDGE_nt;
    c->pe_road = c->surface_type == PE_SURF_nt;
    if (c->surface_type == BLEND_BOUND_nt) {
        auto* bound = reinterpret_cast<BLEND_BOUND_s*>(surface);
        node* blend = bound->blend;
        if (blend != nullptr && DS_node_type(blend) == BLENDED_EDGE_nt) {
            auto* edge = reinterpret_cast<BLENDED_EDGE_s*>(blend);
            // Takes the surface on the other side of the blend: index 0 for boundary 1, index 1
            // otherwise. phase2_dispatcher picks the opposite index when it wants the bound's own
            // support.
            c->other_axis = symmetry_axis(edge->surface[bound->boundary == 1 ? 0 : 1]);
            if (c->curve_type == SILHOUETTE_nt && reinterpret_cast<SILHOUETTE_s*>(curve)->surface == blend &&
                edge->spine != nullptr && DS_node_type(edge->spine) == INTERSECTION_nt)
                c->silhouette_of_blend = true;
        }
    }
    // Must follow the setting of start and end, because the points are filtered against that
    // piece.
    find_singularities(c, surface);
    c->axis = symmetry_axis(surface);
    c->previous_class = ICS_unclassified;
}

// Runs before a march, after it and at release. Nulling the pointers lets these calls follow one
// another without freeing a block twice.
void clear_march_records(ICS_context* c)
{
    if (c->sub != nullptr) DS_free(c->sub);
    if (c->deferred != nullptr) DS_free(c->deferred);
    c->sub = nullptr;
    c->deferred = nullptr;
}

// Frees what the context owns and leaves the writer's results in place, since ICS__general still
// hands them to the caller.
void release_context(ICS_context* c)
{
    clear_march_records(c);
    free_singularities(c);
    if (c->axis != nullptr) GDS_delete_node(c->axis);
    if (c->other_axis != nullptr) GDS_delete_node(c->other_axis);
    c->axis = c->other_axis = nullptr;
}

// Releases the context on every way out of the method.
struct context_scope {
    // Points at a context owned by the enclosing frame. It must be declared after that context, so
    // that it is destroyed first and still finds the context alive.
    ICS_context* context;
    ~context_scope() { release_context(context); }
};


// ------------------------------------------------------------------ the axis test

// The points where the axis meets the surface: the singular points and the
// degeneracies (smooth poles) on the piece, each once.
void axis_results(ICS_context* c)
{
    // Walks two lists as one: indices below n_singular are singular points, the rest are
    // degeneracies. With two singular points, i = 3 reads degenerate[1]. A negative degeneracy
    // count is treated as zero.
    int n_degenerate = 0, direction = 2;
    svec* degenerate = QSU_surface_degeneracies(&n_degenerate, &direction, c->surface);
    const int total = c->n_singular + std::max(n_degenerate, 0);
    auto* line = reinterpret_cast<LINE_s*>(c->start.curve);
    // The direction of travel, which is the line's own direction turned round for sense '-'. The
    // kind of each hit is judged against it.
    const vector along = (c->curve_sense == '-' ? -1.0 : 1.0) * line->direction;
    for (int i = 0; i < total; ++i) {
        const svec s = i < c->n_singular ? *c->singular[i] : degenerate[i - c->n_singular];
        if (vector_is_null(s.pvec)) continue;
        bool seen = false;
        // The list is read only once the writer reports intersections, because its first record
        // exists even while empty and has no cvec to compare with. A pole that is both singular
        // and degenerate is thereby recorded once.
        for (const ICS_results* r = c->writer.first; c->writer.code == ICS_intersections && r != nullptr && !seen;
             r = r->next)
            seen = within(r->cvec->pvec, s.pvec, c->tol);
        cvec on{};
        if (seen || !COI_pvec_cvecs(&on, s.pvec, &c->start, &c->end, NULL_DOUBLE)) continue;
        // The normal is asked for on a copy, so the svec stored below is built from the point as
        // it was found.
        svec at = s;
        vector normal = null_vector;
        // A pseudo normal pointing along the travel means the line leaves through the front, hence
        // back to front. When no normal is found, or it is square to the line, the hit is recorded
        // as front to back.
        const bool positive = QSU_pseudo_normal(&normal, &at) && dot(normal, along) > 0.0;
        ICS_results* item = ICS__new_result(&c->writer);
        ICS__set_result(item, QCU_new_cvec(c->start.curve, on.pvec, on.t), QCU_new_svec(s.surface, s.pvec, s.u, s.v),
                        positive ? ICS_back_to_front : ICS_front_to_back, ICS_flag_singular);
    }
    if (degenerate != nullptr) DS_free(degenerate);
    // The points were gathered in the order of the two source lists, so they still have to be
    // ordered along the piece.
    if (c->writer.code == ICS_intersections) ICS__order_results(&c->writer, &c->start, &c->end);
}

// Decides whether axis_results can answer the piece. Only a line qualifies, and answers 0 and 1 of
// the curve comparison both count as lying on the axis.
bool along_axis(ICS_context* c)
{
    if (c->axis == nullptr || c->curve_type != LINE_nt) return false;
    const int answer = COI_curve_curve(c->start.curve, c->axis, NULL_DOUBLE);
    return answer == 0 || answer == 1;
}

// ------------------------------------------------------------------ the patch road

struct patch_surface_scope {
    // Deletes the patch's temporary surface on each way out of patch_callback, the early returns
    // and unwinding included.
    node* surface = nullptr;
    ~patch_surface_scope()
    {
        if (surface != nullptr) GDS_delete_node(surface);
    }
};

// Holds the whole surface's lists while a patch's own lists are in the context. It has no
// destructor: ownership goes back to the context in restore_singularities.
struct saved_singularities {
    svec** singular;
    int n_singular;
    svec* on_piece;
    int n_on_piece;
};

// Called for the leaves of the PE surface's approximation, with the context passed through as
// data. Returning 1 goes on to the next patch and 0 ends the walk, so a null leaf or one of
// another type is merely skipped.
int patch_callback(node* leaf, double u_low, double u_high, double v_low, double v_high, int, int, int, void* data)
{
    auto* c = static_cast<ICS_context*>(data);
    if (leaf == nullptr || DS_node_type(leaf) != BASIC_PATCH_nt) return 1;
    auto* patch = reinterpret_cast<BASIC_PATCH_s*>(leaf);
    // 1. A patch missing the box is skipped.
    if (c->region.x.low != NULL_DOUBLE) {
        // Growing the box by the linear resolution keeps a patch that just touches its side from
        // being skipped through rounding.
        const double r = RES_linear();
        const box grown{{c->region.x.low - r, c->region.x.high + r},
                        {c->region.y.low - r, c->region.y.high + r},
                        {c->region.z.low - r, c->region.z.high + r}};
        // A box not yet kept on the patch is made from its 4 x 4 control
        // points (when the patch holds them all).
        box patch_box = patch->patch_box;
        // The box goes into a local copy, so the patch node is not changed. At least 48 numbers
        // (16 points of 3 coordinates) must be stored before they are read as control points.
        if (patch_box.x.low == NULL_DOUBLE && DS_variable_length(leaf) >= 4 * 4 * 3)
            QSU_basic_patch_box(&patch_box, patch, 3, 4 * 4);
        // A patch whose box is still unknown is not skipped but marched, which costs time and
        // loses no hit.
        if (patch_box.x.low != NULL_DOUBLE && !MAT_boxes_clash(patch_box, grown)) return 1;
    }
    // 2. The patch's own surface.
    int status = 0;
    // Declared before the restore guard below, so it is destroyed after it: the context points
    // back at the whole surface before the patch surface is deleted.
    patch_surface_scope made;
    made.surface = reinterpret_cast<node*>(CNS_pe_surf_region(&status, reinterpret_cast<PE_SURF_s*>(c->surface), leaf,
                                                              u_low, u_high, v_low, v_high, DS_temporary));
    // One patch without a surface fails the whole answer, because the hits on it would be missing.
    // ICS__general then empties the list.
    if (made.surface == nullptr) {
        c->writer.code = ICS_failure;
        return 0;
    }
    // 3. The context now measures the patch.
    c->piece = made.surface;
    c->piece_type = PE_SURF_nt;
    double scale = 0.0;
    if (QSU_scale_in_box(&scale, made.surface, c->region) == 2)
        ERR_report(module_name, file_label, "update_context_pe", ERR_severe, 0, "Failed to find scale in box");
    c->patch_scale = scale;
    c->region_scale = scale;
    // The whole surface's lists are set aside and the context's pointers nulled before the patch's
    // are looked up. If the lookup threw with the old pointers still in place, the guard would
    // free them and then put them back.
    const saved_singularities whole{c->singular, c->n_singular, c->on_piece, c->n_on_piece};
    c->singular = nullptr;
    c->on_piece = nullptr;
    c->n_singular = c->n_on_piece = 0;
    struct restore_singularities {
        ICS_context* c;
        saved_singularities whole;
        // The patch's lists are freed first and the saved ones put back afterwards; the other way
        // round would free the whole surface's lists and leak the patch's.
        ~restore_singularities()
        {
            free_singularities(c);
            c->singular = whole.singular, c->n_singular = whole.n_singular;
            c->on_piece = whole.on_piece, c->n_on_piece = whole.n_on_piece;
            c->piece = c->surface;
            c->piece_type = c->surface_type;
            c->hull = nullptr;
        }
    } restore{c, whole};
    find_singularities(c, made.surface);
    c->hull = patch->hull;
    c->patch_box = {{u_low, u_high}, {v_low, v_high}};
    c->surface_box_state = 0;
    // 4. The march over the patch.
    ICS__phase3(c, &c->start, &c->end, true);
    // 5. A coincidence ends the walk.
    return c->writer.code == ICS_coincidence || c->writer.code == ICS_failure ? 0 : 1;
}

// Walks the patches over the natural ranges, or over 0 to 1 where a range is null. The patches
// share one writer, so the results are processed once, after the walk, against the whole surface
// and the whole piece.
void pe_road(ICS_context* c)
{
    auto* pe = reinterpret_cast<PE_SURF_s*>(c->surface);
    const interval u = interval_is_null(c->natural_u) ? interval{0.0, 1.0} : c->natural_u;
    const interval v = interval_is_null(c->natural_v) ? interval{0.0, 1.0} : c->natural_v;
    if (pe->approx != nullptr)
        QSU_all_basic_patches_do(pe->approx, 0, 0, 0, u.low, u.high, v.low, v.high, patch_callback, c);
    ICS__process_results(&c->writer, &c->start, &c->end, c->surface);
}

// ------------------------------------------------------------------ the polyline road

struct road_record {
    // Passed through ICS__merge_hits as an untyped pointer and cast back in phase2_writer. It
    // borrows its three pointers, which must outlive the merge.
    ICS_context* context;
    const pwl_approximation* curve;
    pwl_approximation* surface;
};

// A short piece of the curve around the candidate's stretch, marched when
// it may meet the surface over the facet's parameter box.
void march_near_candidate(road_record* road, const ICS_pwl_candidate* candidate)
{
    ICS_context* c = road->context;
    cvec before{}, after{};
    if (PWL_step_along_polyline(&before, &after, road->curve, candidate->t_range.low, candidate->t_range.high,
                                NULL_DOUBLE) != 1)
        return;
    box piece_box = null_box;
    // The march is skipped only when both boxes could be made and they do not meet. If either box
    // is missing, nothing has been ruled out and the march goes ahead.
    if (QCU_box(&piece_box, &before, &after, false) == 0 && !interval_is_null(candidate->u_range)) {
        box facet = null_box;
        if (QSU_reg_box(&facet, nullptr, c->surface, candidate->u_range, candidate->v_range, 0) == 0 &&
            facet.x.low != NULL_DOUBLE && !MAT_boxes_clash(piece_box, facet))
            return;
    }
    // Results go to the same writer as those of other candidates, and ICS__phase3 puts the
    // context's own start, end and ring back when it returns.
    ICS__phase3(c, &before, &after, true);
}

// Turns the polyline stretch's ends into steps and seeks between them.
void seek_between_stretch_ends(road_record* road, const ICS_pwl_candidate* candidate)
{
    ICS_context* c = road->context;
    ICS_step a{}, b{};
    if (!ICS__step_at(&a, candidate->t_range.low, c) || !ICS__step_at(&b, candidate->t_range.high, c)) return;
    // The steps must be evaluated before the distances are tested, as the seek needs a measured
    // distance at both ends.
    const ICS_step_class ca = ICS__evaluate_step(&a, c), cb = ICS__evaluate_step(&b, c);
    if (a.distance == NULL_DOUBLE || b.distance == NULL_DOUBLE) return;
    // An end counts as lying on the surface only where it is the piece's
    // own end: the seek fails the whole piece for a start or end on the
    // surface that is not the piece's.
    const bool a_on = std::fabs(a.distance) <= c->accept && within(a.c.pvec, c->start.pvec, c->tol);
    const bool b_on = std::fabs(b.distance) <= c->accept && within(b.c.pvec, c->end.pvec, c->tol);
    ICS__seek_intersection(&c->writer, c, &a, &b, ca, cb, a_on, b_on, true);
}

// Turns one candidate into a result. With a known crossing kind it relaxes the estimate onto curve
// and surface, and seeks between the stretch's ends if that fails; without one it marches nearby.
// Returns 0 to go on and 1 to stop the merge.
int phase2_writer(void* data, const ICS_pwl_candidate* candidate)
{
    auto* road = static_cast<road_record*>(data);
    ICS_context* c = road->context;
    if (ICS__general_faults().fail_candidates) {
        c->writer.code = ICS_failure;
        return 1;
    }
    const interval span = road->curve->curve.range;
    // The width is signed and may be negative for a curve run backwards, hence the absolute values
    // below. Over a range of 0 to 10, a stretch from 2 to 5 may be classified, while one from 0 to
    // 9.5 exceeds nine tenths and is left for the march.
    const double width = span.high - span.low;
    bool classified = false;
    ICS_crossing_t kind = ICS_undetermined;
    if (std::fabs(width) > RES_relative &&
        std::fabs(candidate->t_range.high - candidate->t_range.low) <= 0.9 * std::fabs(width)) {
        // The chain's side marks, else the bounds of the curve's direction
        // and the surface's normal over the stretch.
        if (candidate->from_side != 2 && candidate->to_side != 2)
            kind = candidate->from_side == 1 ? ICS_back_to_front : ICS_front_to_back;
        else
            kind = ICS__crossing_from_bounds(c->start.curve, c->curve_sense, candidate->t_range, c->surface,
                                             candidate->u_range, candidate->v_range);
        classified = kind != ICS_undetermined;
    }
    if (classified) {
        // A parameter the candidate lacks is replaced by the middle of its range, so a t_range of
        // 2 to 4 starts the relaxation at 3.
        const double t = candidate->t != NULL_DOUBLE ? candidate->t
                                                     : 0.5 * (candidate->t_range.low + candidate->t_range.high);
        const double u = candidate->u != NULL_DOUBLE ? candidate->u
                                                     : 0.5 * (candidate->u_range.low + candidate->u_range.high);
        const double v = candidate->v != NULL_DOUBLE ? candidate->v
                                                     : 0.5 * (candidate->v_range.low + candidate->v_range.high);
        cvec on_curve{};
        svec on_surface{};
        vector derivatives[3] = {};
        bool relaxed = false;
        if (PWL_cvec_at_poly_parm(&on_curve, road->curve, t, nullptr) == 1 &&
            QSU_svec_at_parms(&on_surface, derivatives, 1, 0, u, v, c->surface, false, false) <= 2) {
            REL_cu_est_s ce{};
            REL_su_est_s se{};
            REL_est_parm_near_cvec(&ce, &on_curve, {0.0, 0.0, 0.0});
            REL_est_parms_near_svec(&se, &on_surface, {0.0, 0.0, 0.0});
            cvec rc{};
            svec rs{};
            int code = 0;
            relaxed = REL_to_curve_and_surface(&rc, &rs, &code, &ce, &se, 0);
            if (relaxed) {
                // Relaxation can slide to a neighbouring crossing. A point outside the candidate's
                // box, allowing for the linear resolution, is therefore not recorded under this
                // candidate's kind.
                if (COI_pvec_in_box(rc.pvec, candidate->uncertainty, RES_linear())) {
                    cvec on{};
                    // A point within accept of either end also counts, so a crossing at the very
                    // end of the piece is not lost to rounding. A point off the piece adds no
                    // result and is not marched.
                    const bool on_piece = COI_pvec_cvecs(&on, rc.pvec, &c->start, &c->end, NULL_DOUBLE) ||
                                          within(rc.pvec, c->start.pvec, c->accept) ||
                                          within(rc.pvec, c->end.pvec, c->accept);
                    if (on_piece) {
                        ICS_results* item = ICS__new_result(&c->writer);
                        ICS__set_result(item, QCU_new_cvec(rc.curve, rc.pvec, rc.t),
                                        QCU_new_svec(c->surface, rs.pvec, rs.u, rs.v), kind, 0);
                        c->writer.code = ICS_intersections;
                    }
                } else {
                    ERR_report(module_name, file_label, "phase2_writer", ERR_warning, 0,
                               "REL went outside box of uncertainty");
                    // Sends the candidate to the march at the end of the function. As relaxed
                    // stays true, the seek just below is passed over and only one fallback runs.
                    classified = false;
                }
            }
        }
        // Reached when either evaluation failed as well as when the relaxation did. The crossing
        // kind is known here, so a seek over the stretch is tried instead of a march.
        if (classified && !relaxed) {
            ERR_report(module_name, file_label, "phase2_writer", ERR_warning, 0, "REL_to_curve_and_surface failed");
            seek_between_stretch_ends(road, candidate);
        }
    }
    // A candidate left unclassified, also one spanning most of the polyline
    // (a straight piece may be one segment), is marched: dropping it would lose
    // its crossings.
    if (!classified) march_near_candidate(road, candidate);
    // Stopping makes the merge answer 2, which ICS__phase2 takes as a failed road. A coincidence
    // met here is thus decided again by marching the whole piece.
    return c->writer.code == ICS_coincidence || c->writer.code == ICS_failure ? 1 : 0;
}

// The intersector of the two approximations: 0 nothing met, 1 candidates
// delivered, 2 a candidate asked to stop.
int intersect_approximations(ICS_context* c, const pwl_approximation* curve, pwl_approximation* surface)
{
    // With no box from the caller, a cube reaching RES_size() either way along the axes stands in,
    // so that the intersector has real limits to work with.
    const box region = c->region.x.low != NULL_DOUBLE
                           ? c->region
                           : box{{-RES_size(), RES_size()}, {-RES_size(), RES_size()}, {-RES_size(), RES_size()}};
    // The chain of hits is used until the merge returns, so the pool is freed by a scope guard and
    // not before.
    ICS_hit_pool pool = ICS__new_hit_pool();
    struct pool_scope {
        ICS_hit_pool* pool;
        ~pool_scope() { ICS__free_hit_pool(pool); }
    } scope{&pool};
    ICS_hit* head = ICS__polyline_x_triangles(&pool, curve, surface, region);
    if (head == nullptr) return 0;
    road_record road{c, curve, surface};
    return ICS__merge_hits(&road, phase2_writer, &head, curve, surface);
}

// Owns one approximation, of a curve or a surface. ICS__phase2 starts it from an empty record, so
// the deletion also covers an approximation that was not completed.
struct approximation_scope {
    pwl_approximation record;
    ~approximation_scope() { PWL_delete_approximation(&record); }
};

// Adds a twentieth of the width at both ends: 0 to 10 becomes -0.5 to 10.5. The width is taken
// first so that both ends move equally. The range must not be null, which ICS__phase2 checks.
void widen(interval* range)
{
    const double w = range->high - range->low;
    range->low -= 0.05 * w;
    range->high += 0.05 * w;
}

bool offset_of_b_surface(node* surface)
{
    if (DS_node_type(surface) != OFFSET_SURF_nt) return false;
    node* under = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
    return under != nullptr && DS_node_type(under) == B_SURFACE_nt;
}

}  // namespace

// Bounds the curve's tangent and the surface's normal over the stretch and looks at the sign of
// their dot product. A kind is given only if that sign cannot change; a missing bound or a
// doubtful sign gives ICS_undetermined.
ICS_crossing_t ICS__crossing_from_bounds(node* curve, char curve_sense, interval t_range, node* surface,
                                         interval u_range, interval v_range)
{
    if (curve == nullptr || surface == nullptr || t_range.low == NULL_DOUBLE || t_range.high == NULL_DOUBLE ||
        interval_is_null(u_range) || interval_is_null(v_range))
        return ICS_undetermined;
    // The stretch runs along the curve's direction: parameters rising for
    // sense '+', falling for '-'; one that runs the other way wraps round a
    // period and its bounds would be of the rest of the curve.
    const bool reversed = curve_sense == '-';
    // For sense '-' a range of 5 down to 2 is accepted and 2 up to 5 is refused; for '+' it is the
    // reverse.
    if (reversed ? t_range.low < t_range.high : t_range.low > t_range.high) return ICS_undetermined;
    direction_cone tangents = null_direction_cone;
    // The bound is asked for over a rising range, so a backward stretch is swapped here and its
    // direction made good at the end.
    if (QCU_reg_derivative_bound(nullptr, &tangents, curve, 1, std::min(t_range.low, t_range.high),
                                 std::max(t_range.low, t_range.high), false, nullptr) != 0 ||
        tangents.cosine == NULL_DOUBLE || vector_is_null(tangents.axis))
        return ICS_undetermined;
    box normals = null_box;
    if (QSU_reg_normal_bound(&normals, nullptr, surface, u_range, v_range, 0) != 0 || interval_is_null(normals.x))
        return ICS_undetermined;
    box directions = null_box;
    cone_component_box(&directions, tangents);
    // The interval of tangent . normal over the two boxes.
    const interval* t_axes[3] = {&directions.x, &directions.y, &directions.z};
    const interval* n_axes[3] = {&normals.x, &normals.y, &normals.z};
    // Sums the extremes of the three component products, which encloses every possible dot
    // product. Signs may differ, so all four corner products are needed: [1, 2] times [-1, 3]
    // gives -1, 3, -2 and 6, hence -2 to 6.
    double low = 0.0, high = 0.0;
    for (int i = 0; i < 3; ++i) {
        const interval& a = *t_axes[i];
        const interval& b = *n_axes[i];
        const double products[4] = {a.low * b.low, a.low * b.high, a.high * b.low, a.high * b.high};
        low += *std::min_element(products, products + 4);
        high += *std::max_element(products, products + 4);
    }
    // The parameter's direction against the normal: along it the curve
    // passes from the back to the front.
    ICS_crossing_t kind;
    // The comparisons are strict: bounds that touch zero allow a tangential contact, which has no
    // crossing direction to report.
    if (low > 0.0)
        kind = ICS_back_to_front;
    else if (high < 0.0)
        kind = ICS_front_to_back;
    else
        return ICS_undetermined;
    // The derivative points along rising parameters, while a curve of sense '-' is travelled the
    // other way, so the kind is turned round.
    if (reversed) kind = kind == ICS_back_to_front ? ICS_front_to_back : ICS_back_to_front;
    return kind;
}

// The code is tested first because the first record is there even when nothing has been found.
// Alternatives hanging from a result are not counted.
int ICS__count_results(const ICS_context* c)
{
    if (c->writer.code != ICS_intersections) return 0;
    int n = 0;
    for (const ICS_results* r = c->writer.first; r != nullptr; r = r->next) ++n;
    return n;
}

// Cuts the list back to its first keep results and makes the writer ready to append after them.
// With keep 2 of 5, the last three are freed and the next result follows the second.
void ICS__truncate_results(ICS_context* c, int keep)
{
    // The first record belongs to the caller's frame, so it is cleared instead of freed, and a
    // fresh writer starts on it.
    if (keep <= 0) {
        ICS__free_results(c->writer.first, c->writer.first);
        ICS__clear_first(c->writer.first);
        c->writer = ICS__writer(c->writer.first);
        return;
    }
    ICS_results* last = c->writer.first;
    for (int i = 1; i < keep && last->next != nullptr; ++i) last = last->next;
    if (last->next != nullptr) ICS__free_results(last->next, nullptr);
    last->next = nullptr;
    // Replaces a failure left by the dropped results, and points both links at the new last
    // record. Links into the freed records would be written through by the next result.
    c->writer.code = ICS_intersections;
    c->writer.link = &last->next;
    c->writer.alternative_link = &last->alternatives;
}

namespace {
ICS_general_faults injected_faults{false, false, false};
}  // namespace

// Hands back the previous settings so that a caller can restore them. In this file fail_candidates
// is read by phase2_writer, where it fails the road at its first candidate and so forces the
// march.
ICS_general_faults ICS__set_general_faults(ICS_general_faults faults)
{
    const ICS_general_faults old = injected_faults;
    injected_faults = faults;
    return old;
}

const ICS_general_faults& ICS__general_faults() { return injected_faults; }

// Swaps the setting in one atomic step and returns the old one, for restoring later. When off, it
// disables both the polyline road and the blend roads.
bool ICS_set_use_pwl(bool on)
{
    return use_pwl_switch.exchange(on);
}

// Pairs with ICS__release_context, which must be called before the context is dropped or built
// again, since building overwrites the pointers without freeing them.
void ICS__build_context(ICS_context* context, ICS_results* results, cvec* start, cvec* end, node* surface,
                        box region, int extend)
{
    build_context(context, results, start, end, surface, region, extend);
}

void ICS__release_context(ICS_context* context) { release_context(context); }

// Starts a march on a new piece. Records of the last march are freed and its step state is
// cleared, while the writer, the tolerances and the singular points are kept, so results of
// successive marches collect in one list.
void ICS__reset_march(ICS_context* c, const cvec* start, const cvec* end)
{
    clear_march_records(c);
    c->start = *start;
    c->end = *end;
    // Worked out afresh for this piece: a short stretch of a closed curve is no ring even when the
    // whole piece is.
    c->ring = c->period > 0.0 && within(start->pvec, end->pvec, c->tol);
    c->previous = {};
    c->previous_class = ICS_unclassified;
    c->previous_code = -1;
    c->previous_length = NULL_DOUBLE;
    c->previous_kind = ICS_length_scale;
    c->has_previous = false;
    c->first_step = true;
    c->at_start = true;
    c->at_end = false;
    c->previous_on_surface = false;
    c->first_on_surface = false;
    c->n_steps = 0;
    c->rejections = 0;
    c->blend_support_rejected = false;
}

void ICS__phase3(ICS_context* c, const cvec* start, const cvec* end, bool accept_end)
{
    constexpr const char* routine = "phase3";
    // The reset overwrites these, and a march may cover just the stretch round one candidate, so
    // they are saved here and put back after the march.
    const cvec whole_start = c->start, whole_end = c->end;
    const bool whole_ring = c->ring;
    ICS__reset_march(c, start, end);
    // The march works on local copies, since start and end may point at the context's own fields,
    // as they do when ICS__phase2 marches the whole piece.
    cvec from = *start, to = *end;
    MAR_controls controls{NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, 0, 0};
    MAR_step_request request{};
    request.tangent = 1;
    request.history = 0;
    request.parameter = 1;
    MAR_result result{};
    MAR_control(&result, &from, &to, &controls, nullptr, &request, ICS__step_external, c);
    clear_march_records(c);
    c->start = whole_start;
    c->end = whole_end;
    c->ring = whole_ring;
    // A stop by the step function is the normal ending. Reaching the end is accepted if the caller
    // allowed it. Too many steps fails the answer, as the rest of the piece was not examined.
    switch (result.status) {
    case MAR_stopped_by_external: break;
    case MAR_stopped_at_end:
        if (!accept_end)
            ERR_report(module_name, file_label, routine, ERR_severe, 0,
                       "Received MAR_stopped_at_end: expect MAR_stopped_by_external");
        break;
    case MAR_too_many_steps:
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "Too many steps from march, ICS gives up in disgust");
        c->writer.code = ICS_failure;
        break;
    default:
        ERR_report(module_name, file_label, routine, ERR_severe, 0, "Unexpected MAR stop code $d", result.status);
    }
}

// Tries the polyline road and marches the whole piece when that road did not run, failed or, for
// extend 1, found nothing. The road is not tried for extend 0, for an analytic surface or without
// u and v ranges.
void ICS__phase2(ICS_context* c, interval u, interval v, int use_pwl, int extend)
{
    bool road = use_pwl != 0;
    if (extend == 0) road = false;
    // Null ranges are kept out because widening would do arithmetic on the null marker and turn it
    // into an ordinary number.
    if (extend == 1 && (c->surface_type == B_SURFACE_nt || offset_of_b_surface(c->surface)) &&
        !interval_is_null(u) && !interval_is_null(v)) {
        widen(&u);
        widen(&v);
    }
    // Notes how many results were already in the list, so that a redo drops just those added by
    // the road.
    const int before = ICS__count_results(c);
    bool ran = false, failed = false;
    if (use_pwl_switch && road && u.low != NULL_DOUBLE && v.low != NULL_DOUBLE && !is_analytic(c->surface_type)) {
        approximation_scope surface{PWL_empty_surface_approximation()};
        const uvbox b{u, v};
        // The curve is approximated only once the surface has been, and both scopes release their
        // records before the decision to redo.
        if (PWL_approximate_surface(&surface.record, c->surface, &b) == 1) {
            approximation_scope curve{PWL_empty_curve_approximation()};
            vector* buffer = nullptr;
            int capacity = NULL_INT;
            if (PWL_approximate_curve(&curve.record, &buffer, &capacity, &c->start, &c->end, NULL_DOUBLE,
                                      NULL_DOUBLE, NULL_DOUBLE, 0) == PWL_curve_made) {
                ran = true;
                const int answer = intersect_approximations(c, &curve.record, &surface.record);
                // A candidate that failed makes the whole road fail: the
                // march below decides the piece.
                failed = (answer != 0 && answer != 1) || c->writer.code == ICS_failure;
            }
        }
    }
    bool redo = !ran || failed;
    if (ran && !failed && extend == 1 && c->writer.code == ICS_nointersection) {
        ERR_report(module_name, file_label, "phase2", ERR_warning, 0,
                   "Got no intersections using PWL - having to redo with vanilla ICS");
        redo = true;
    }
    if (redo) {
        // Without this, crossings the road had already recorded would be found again by the march
        // and listed twice. It also clears a failure code left by the road.
        ICS__truncate_results(c, before);
        ICS__phase3(c, &c->start, &c->end, true);
        return;
    }
    ICS__process_results(&c->writer, &c->start, &c->end, c->surface);
}

namespace {

// Settles the parameter ranges, offers a blend to its own roads and otherwise goes on to
// ICS__phase2. A range comes from the caller, else from the surface's natural range, else from the
// part of the surface inside the box.
void phase2_dispatcher(ICS_context* c, interval u, interval v, int use_pwl, int extend, double caller_distance)
{
    if (interval_is_null(u)) u = c->natural_u;
    if (interval_is_null(v)) v = c->natural_v;
    // A finite range can be worked out only from a given box. Without one the range stays null,
    // and ICS__phase2 then marches.
    if ((interval_is_null(u) || interval_is_null(v)) && c->surface_type != BLEND_BOUND_nt &&
        c->region.x.low != NULL_DOUBLE) {
        uvbox finite{null_interval, null_interval};
        QSU_finite_uv_range(&finite, c->surface, c->region);
        if (interval_is_null(u)) u = finite.u;
        if (interval_is_null(v)) v = finite.v;
    }
    if (use_pwl_switch && use_pwl != 0 && extend == 2 && !interval_is_null(u)) {
        node* blend = nullptr;
        node* support = nullptr;
        int boundary = 0;
        if (c->surface_type == BLENDED_EDGE_nt) {
            blend = c->surface;
        } else if (c->surface_type == BLEND_BOUND_nt) {
            auto* bound = reinterpret_cast<BLEND_BOUND_s*>(c->surface);
            if (bound->blend != nullptr && DS_node_type(bound->blend) == BLENDED_EDGE_nt) {
                auto* edge = reinterpret_cast<BLENDED_EDGE_s*>(bound->blend);
                // With a spine, the blend itself is used if the curve proves to lie on it at least
                // in part. Without one, the support on the bound's own side is taken, for the
                // second blend road.
                if (edge->spine != nullptr) {
                    unsigned char partial = 0;
                    if (COI_curve_surface(&partial, c->start.curve, bound->blend, true) != 0) blend = bound->blend;
                } else {
                    support = edge->surface[bound->boundary == 1 ? 1 : 0];
                    boundary = bound->boundary;
                }
            }
        }
        // A blend road that returns true has dealt with the piece; false lets control fall through
        // to the general road below.
        if (blend != nullptr && ICS__blend_route_a(c, blend, u, v, caller_distance)) return;
        if (support != nullptr && DS_node_type(support) == BLENDED_EDGE_nt &&
            ICS__blend_route_b(c, reinterpret_cast<BLEND_BOUND_s*>(c->surface)->blend, boundary, u, v,
                               caller_distance))
            return;
    }
    ICS__phase2(c, u, v, use_pwl, extend);
}

}  // namespace

ICS_intersect_t ICS__general(ICS_results* results, cvec* start, cvec* end, node* surface, box region, int extend,
                             interval u_range, interval v_range, int use_pwl, double* distance)
{
    if (extend != 0 && extend != 1 && extend != 2)
        ERR_report(module_name, file_label, "ICS__general", ERR_severe, 0, "Unrecognised ICS_extend enum: $d", extend);
    ICS_context context;
    build_context(&context, results, start, end, surface, region, extend);
    // Set up straight after the build, so the context is released on a normal return and also if
    // one of the roads throws.
    context_scope scope{&context};
    // Read before the roads run, because *distance is overwritten with the context's own value
    // further down.
    const double caller_distance = distance != nullptr && *distance != NULL_DOUBLE ? *distance : RES_linear();

    // The order matters: a line on the axis is answered from the poles even for a PE surface,
    // which would otherwise be marched patch by patch.
    if (along_axis(&context))
        axis_results(&context);
    else if (context.pe_road)
        pe_road(&context);
    else
        phase2_dispatcher(&context, u_range, v_range, use_pwl, extend, caller_distance);

    // The code is copied out because the list may be emptied below, and the context is released
    // when the function returns.
    ICS_intersect_t code = context.writer.code;
    if (distance != nullptr) *distance = context.distance;
    // A failure or coincidence can come after some hits were stored, so the extra records are
    // freed and the caller's own first record is cleared.
    if (code == ICS_coincidence || code == ICS_failure || code == ICS_nointersection) {
        // The list holds nothing the caller may read.
        ICS__free_results(results, results);
        // An answer of intersections promises a filled first record, which callers may read
        // without testing. One lacking its cvec or svec is therefore turned into no intersection.
        ICS__clear_first(results);
    } else if (code == ICS_intersections && (results->cvec == nullptr || results->svec == nullptr)) {
        ERR_report(module_name, file_label, "ICS__general", ERR_mild_internal, 0,
                   "PR490405: intersections reported but list is empty: forcing ICS_nointersection");
        ICS__free_results(results, results);
        ICS__clear_first(results);
        code = ICS_nointersection;
    }
    return code;
}
