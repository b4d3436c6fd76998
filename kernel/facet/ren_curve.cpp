// Rendering curves and their shared polylines: the per-thread rendering
// options, the making, sharing and freeing of rendering curves, the cached
// rendering curve of an edge, the reservation of polylines and the parts of
// a polyline between points.
//
// Invariants:
// - A polyline's owner count `o` is the number of rendering curves that
//   refer to it; the curve that takes it to zero frees it with its points.
// - Its user count `u` is the number of open reservations; points of a
//   line or conic are freed when it reaches zero, others are kept.
// - `c` -1 marks a polyline that could not be made: it is never tried
//   again and every later reservation fails at once.
// - Polylines are made with caching off, so none of their blocks is ever
//   held by the approximation cache.
#include "kernel/facet/ren.h"

#include "kernel/base/pth.h"
#include "kernel/data/gds_copy.h"
#include "kernel/facet/pwl.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr const char* module_name = "REN";
constexpr const char* file_label = "REN_CURVE";

// The marcher's second tolerance while the tolerances are not set.
constexpr double default_marcher_tol_2 = 0.4;

// One entry per possible thread, read and written in this file without a lock. Everything below
// reaches its entry through slot_of or PTH_self.
std::array<REN_options, PTH_thread_count> thread_options{};

// An index outside the table, such as the -1 that REN_transformed_curve and REN_bounded_polyline
// pass, selects the calling thread's own entry.
int slot_of(int thread) { return thread < 0 || thread >= PTH_thread_count ? PTH_self() : thread; }

void* alloc_in(int bytes, node* frame) { return DS_alloc(bytes, 2, frame); }

bool is_line_or_conic(const node* curve)
{
    const int type = DS_node_type(curve);
    return type == LINE_nt || type == CIRCLE_nt || type == ELLIPSE_nt;
}

bool same_point(vector a, vector b)
{
    // The distance is compared squared with the squared linear resolution, so no square root is
    // needed; a distance equal to the resolution still counts as the same point.
    vector d = MAT_snap_small_components(a - b);
    return dot(d, d) <= RES_linear_squared();
}

// The point is taken by value, so the stored point stays in the curve's own space and only the
// result is moved. A null transform means the identity.
vector transformed(vector p, const TRANSFORM_s* transform)
{
    if (transform != nullptr) MAT_transform_point(p, transform);
    return p;
}

// Setting `c` to 0, not -1, leaves the polyline able to be made again. Callers that must keep the
// failure mark have to test for it before calling.
void free_points(ren_polyline* polyline)
{
    // One free releases both arrays: the parameters lie in the block that starts at pv, as
    // REN_copy_polyline lays it out, so pr is only cleared.
    if (polyline->pv != nullptr) DS_free(polyline->pv);
    polyline->pv = nullptr;
    polyline->pr = nullptr;
    polyline->c = 0;
}

// The number of slots of an edge's cache: one, or one more than the
// configured workers.
int edge_cache_slots() { return PTH_worker_count > 0 ? std::min(PTH_worker_count + 1, PTH_thread_count) : 1; }

}  // namespace

// ---------------------------------------------------------------------------
// Options
// ---------------------------------------------------------------------------

void REN_set_options(const REN_options& options)
{
    thread_options[PTH_self()] = options;
    for (int i = 1; i < PTH_thread_count; ++i) thread_options[i] = options;
}

void REN_set_thread_options(const REN_options& options, int thread)
{
    // While the thread system runs, only the chosen entry changes. Otherwise `thread` is ignored:
    // the caller's entry is set and, if workers are configured, entries 1 upwards as well, so that
    // they start with the same options.
    if (PTH_thread_system_running) {
        thread_options[slot_of(thread)] = options;
        return;
    }
    thread_options[PTH_self()] = options;
    if (PTH_worker_count > 0) {
        for (int i = 1; i < PTH_thread_count; ++i) thread_options[i] = options;
    }
}

REN_options REN_ask_options(int thread) { return thread_options[slot_of(thread)]; }

REN_curve_tols REN_curve_tolerances(int thread)
{
    const REN_options& o = thread_options[slot_of(thread)];
    // Without set tolerances ctol is 0, which means no chordal tolerance: REN_make_curve then
    // skips its cap and REN_curve_of_edge does not raise the value.
    if (o.tolerances_set == 0) return {0.0, default_marcher_tol_2, 0.0};
    return {o.ctol, o.marcher_tol_2, o.marcher_tol_3};
}

void REN_bcurve_flags(bool* exact_bcurves, bool* bezier_output, int thread)
{
    const REN_options& o = thread_options[slot_of(thread)];
    if (exact_bcurves != nullptr) *exact_bcurves = o.exact_bcurves != 0;
    if (bezier_output != nullptr) *bezier_output = o.bezier_output != 0;
}

// ---------------------------------------------------------------------------
// Rendering curves
// ---------------------------------------------------------------------------

ren_curve* REN_make_curve(const cvec& start, const cvec& end, ren_polyline* polyline, TRANSFORM_s* transform,
                          double ctol, node* frame, int thread, ren_curve* record)
{
    // A caller's record is filled in place and `frame` then serves only a newly made polyline. The
    // polyline may also be the caller's, in which case this curve becomes one more owner of it.
    ren_curve* curve = record != nullptr ? record : static_cast<ren_curve*>(alloc_in(sizeof(ren_curve), frame));
    if (polyline == nullptr) {
        polyline = static_cast<ren_polyline*>(alloc_in(sizeof(ren_polyline), frame));
        *polyline = ren_polyline{0, 0, 0, nullptr, nullptr};
    }
    curve->start = start;
    curve->end = end;
    // NULL_DOUBLE asks for the thread's option, while an explicit 0 is kept as it is.
    if (ctol == NULL_DOUBLE) ctol = REN_curve_tolerances(thread).ctol;
    if (ctol > 0.0) {
        double range[2] = {NULL_DOUBLE, NULL_DOUBLE};
        // The second value of the range is an upper limit for this piece of curve: with a limit of
        // 0.02, a ctol of 0.1 becomes 0.02 and one of 0.01 stays. Zero and negative values skip
        // the limit, and a negative one is stored by its size.
        PWL_default_curve_ctol(range, &curve->start, &curve->end, 1);
        if (range[1] != NULL_DOUBLE && ctol > range[1]) ctol = range[1];
    }
    curve->transform = transform;
    curve->polyline = polyline;
    curve->ctol = std::fabs(ctol);
    ++polyline->o;
    // Later code copies the end parameters straight from the curve, as REN_end_cvecs does, so ends
    // given without one get it here.
    if (curve->start.t == NULL_DOUBLE) QCU_parameterise_cvec(&curve->start, 0);
    if (curve->end.t == NULL_DOUBLE) QCU_parameterise_cvec(&curve->end, 0);
    return curve;
}

// The new curve refers to the same polyline, whose points stay untransformed; this is why one
// polyline can serve many instances. The given transform replaces that of the source curve and is
// not combined with it.
ren_curve* REN_share_curve(const ren_curve* curve, TRANSFORM_s* transform, node* frame)
{
    auto* shared = static_cast<ren_curve*>(alloc_in(sizeof(ren_curve), frame));
    *shared = *curve;
    shared->transform = transform;
    // Without this count, freeing either curve would free the points under the other.
    ++shared->polyline->o;
    return shared;
}

// Here the geometry itself is copied and moved, in contrast to REN_share_curve. The result
// therefore has no transform and gets a new, empty polyline; the transform of the source curve is
// not applied.
ren_curve* REN_transformed_curve(const ren_curve* curve, TRANSFORM_s* transform, node* frame)
{
    // A map the curve (or one of its dependents) refuses leaves no copy:
    // there is no rendering curve to make over it.
    node* copy = GDS_copy_transformed(curve->start.curve, transform, 3);
    if (copy == nullptr) return nullptr;
    // The parameters are left null so that REN_make_curve computes them on the copy instead of
    // carrying over those of the old curve.
    cvec start{copy, curve->start.pvec, NULL_DOUBLE};
    cvec end{copy, curve->end.pvec, NULL_DOUBLE};
    MAT_transform_point(start.pvec, transform);
    MAT_transform_point(end.pvec, transform);
    return REN_make_curve(start, end, nullptr, nullptr, curve->ctol, frame, -1, nullptr);
}

// The curve block itself is freed too, so the curve must be a block that DS_free accepts. An
// edge's cache is not updated here, so a curve still held in one must not be passed.
void REN_free_curve(ren_curve* curve)
{
    ren_polyline* polyline = curve->polyline;
    if (polyline != nullptr && --polyline->o <= 0) {
        free_points(polyline);
        DS_free(polyline);
    }
    DS_free(curve);
}

ren_cvec* REN_make_cvec(ren_curve* curve, vector point, double t, bool on_poly, node* frame)
{
    auto* out = static_cast<ren_cvec*>(alloc_in(sizeof(ren_cvec), frame));
    *out = ren_cvec{curve, on_poly, point, t};
    return out;
}

// Each holder has three cases: a null holder means that end is not wanted, a holder of null
// receives a new record allocated with the curve as frame, and a holder of a record has that
// record overwritten. The points returned have the curve's transform applied.
void REN_end_cvecs(ren_cvec** first, ren_cvec** second, ren_curve* curve)
{
    ren_cvec** holders[2] = {first, second};
    const cvec* ends[2] = {&curve->start, &curve->end};
    for (int i = 0; i < 2; ++i) {
        if (holders[i] == nullptr) continue;
        const vector p = transformed(ends[i]->pvec, curve->transform);
        if (*holders[i] == nullptr) {
            *holders[i] = REN_make_cvec(curve, p, ends[i]->t, false, reinterpret_cast<node*>(curve));
        } else {
            **holders[i] = ren_cvec{curve, false, p, ends[i]->t};
        }
    }
}

// The copy starts with no owners and no reservations; REN_make_curve counts the first owner. A
// failure mark is copied, so the copy is not tried again either.
ren_polyline* REN_copy_polyline(const ren_polyline* polyline, node* frame)
{
    auto* copy = static_cast<ren_polyline*>(alloc_in(sizeof(ren_polyline), frame));
    *copy = ren_polyline{0, 0, polyline->c, nullptr, nullptr};
    if (polyline->pv != nullptr && polyline->c >= 0) {
        // `c` is the index of the last point, so `c` = 4 means five points. The block holds the
        // five vectors first and then the five parameters.
        const int n = polyline->c + 1;
        auto* block = static_cast<char*>(alloc_in(n * static_cast<int>(sizeof(vector) + sizeof(double)), frame));
        copy->pv = reinterpret_cast<vector*>(block);
        copy->pr = reinterpret_cast<double*>(block + n * sizeof(vector));
        std::copy(polyline->pv, polyline->pv + n, copy->pv);
        std::copy(polyline->pr, polyline->pr + n, copy->pr);
    } else if (polyline->c > 0) {
        // A count without points would mislead readers of the copy, so it is reset to the unmade
        // state.
        copy->c = 0;
    }
    return copy;
}

// ---------------------------------------------------------------------------
// The rendering curve of an edge
// ---------------------------------------------------------------------------

ren_curve* REN_curve_of_edge(EDGE_s* edge, int thread, ren_curve* record, ren_polyline* polyline)
{
    const int slot = slot_of(thread);
    ren_curve** cache = nullptr;
    // A call with its own record bypasses the cache both ways: it neither looks for a cached curve
    // nor stores its result.
    if (record == nullptr) {
        // The lock covers finding, creating and attaching the array, so two threads cannot each
        // attach one to the same edge. It is released before the curve is made; each thread then
        // fills its own slot.
        const PTH_lock_scope lock(REN_curve_of_edge_lock, module_name, "REN_curve_of_edge");
        cache = static_cast<ren_curve**>(DS_find_ephemeral(edge, REN_curve_of_edge_eph));
        if (cache == nullptr) {
            cache = static_cast<ren_curve**>(DS_alloc(PTH_thread_count * static_cast<int>(sizeof(ren_curve*)), 2, nullptr));
            for (int i = 0; i < PTH_thread_count; ++i) cache[i] = nullptr;
            DS_attach_ephemeral(edge, cache, REN_curve_of_edge_eph);
        }
        // With three workers, slots 0 to 3 are cached; with none, only slot 0 is. A thread beyond
        // that gets a new curve on each call. On a hit, the `polyline` argument is not used.
        if (slot < edge_cache_slots() && cache[slot] != nullptr) return cache[slot];
    }

    bool with_edge = true;
    cvec start{}, end{};
    const bounded_curve piece = QTP_simplest_bcurve_of_edge(&with_edge, &start, &end, edge, true);
    if (piece.start == nullptr || piece.end == nullptr || piece.start->curve == nullptr ||
        vector_is_null(piece.start->pvec) || vector_is_null(piece.end->pvec)) {
        ERR_report(module_name, file_label, "REN_curve_of_edge", ERR_severe, 0, "Failed to get ends of $=node",
                   reinterpret_cast<node*>(edge));
    }
    cvec first = *piece.start, second = *piece.end;
    if (!with_edge) {
        // The curve runs against the edge. A copy is flipped so that the edge's own geometry keeps
        // its sense, the ends are swapped to follow the edge, and both must then refer to the
        // copy.
        node* copy = GDS_plagiarize(first.curve, 3);
        GDS_flip_sense(copy);
        std::swap(first, second);
        first.curve = copy;
        second.curve = copy;
    }

    double ctol = REN_curve_tolerances(slot).ctol;
    // The chordal tolerance is raised to at least the edge's tolerance, or half the session linear
    // resolution if it has none: 0.001 on an edge of tolerance 0.01 becomes 0.01. Zero stays zero.
    if (ctol != 0.0) {
        const double edge_tol = edge->tolerance != NULL_DOUBLE ? edge->tolerance : 0.5 * RES_session_linear();
        ctol = std::max(ctol, edge_tol);
    }
    // A cached curve is allocated with the cache array as its frame, tying it to the array rather
    // than to the current temporary frame.
    node* frame = cache != nullptr ? reinterpret_cast<node*>(cache) : nullptr;
    ren_curve* curve = REN_make_curve(first, second, polyline, nullptr, ctol, frame, slot, record);
    if (cache != nullptr && slot < edge_cache_slots()) cache[slot] = curve;
    return curve;
}

// ---------------------------------------------------------------------------
// Polylines
// ---------------------------------------------------------------------------

int REN_make_polyline(vector** buffer, int* capacity, ren_polyline* polyline, const cvec* start, const cvec* end,
                      double ctol, node* frame, int thread)
{
    // The polyline must hold no points on entry, since pv is overwritten below without being
    // freed.
    if (polyline->c == -1) return PWL_curve_failed;
    REN_curve_tols tols = REN_curve_tolerances(thread);
    if (ctol != NULL_DOUBLE) tols.ctol = ctol;
    pwl_approximation approximation{};
    const int result =
        PWL_approximate_curve(&approximation, buffer, capacity, start, end, tols.ctol, tols.tol_2, tols.tol_3, 0);
    if (result != PWL_curve_made) {
        // Both kinds of failure set the mark. Only the returned code tells them apart, and a
        // caller that wants to retry after a too tight tolerance must clear the mark first.
        polyline->c = -1;
        return result == PWL_curve_ctol_too_tight ? PWL_curve_ctol_too_tight : PWL_curve_failed;
    }
    const pwl_full_polyline& made = approximation.curve.polyline;
    polyline->pr = made.parameters;
    polyline->c = made.n;
    polyline->pv = made.points;
    // Points that lie in the caller's buffer stay there, and the polyline merely refers to them.
    // Only a separate block is moved to `frame`.
    const bool own_block = buffer == nullptr || *buffer != made.points;
    if (own_block && frame != nullptr) DS_reincarnate(polyline->pv, 2, frame);
    return PWL_curve_made;
}

bool REN_reserve_polyline_rep(ren_curve* curve, int thread)
{
    ren_polyline* polyline = curve->polyline;
    // The reservation is counted before the points are made, so a call that returns false has
    // counted as well.
    ++polyline->u;
    // Existing points are used whatever the tolerance of this curve: a shared polyline keeps the
    // accuracy of the curve that first made it.
    if (polyline->pv != nullptr) return true;
    node* frame = reinterpret_cast<node*>(polyline);
    int result = REN_make_polyline(nullptr, nullptr, polyline, &curve->start, &curve->end, curve->ctol, frame, thread);
    if (result != PWL_curve_ctol_too_tight) return result == PWL_curve_made;

    const double factors[2] = {10.0, 50.0};
    for (double factor : factors) {
        // Both factors apply to the original tolerance, which changes only on success: 0.001 is
        // retried as 0.01 and then as 0.05.
        const double coarser = factor * curve->ctol;
        // The failed attempt left -1 here, which would make REN_make_polyline refuse at once. If
        // the last retry fails too, the mark stays.
        polyline->c = 0;
        result = REN_make_polyline(nullptr, nullptr, polyline, &curve->start, &curve->end, coarser, frame, thread);
        if (result == PWL_curve_made) {
            curve->ctol = coarser;
            ERR_report(module_name, file_label, "REN_reserve_polyline_rep", ERR_warning, 0,
                       "Increased curve ctol to $f", coarser);
            return true;
        }
        if (result == PWL_curve_failed) return false;
    }
    return false;
}

void REN_release_polyline_rep(ren_curve* curve)
{
    ren_polyline* polyline = curve->polyline;
    if (--polyline->u > 0) return;
    polyline->u = 0;
    // free_points would reset `c` to 0 and so lose the failure mark, hence the test. Indices and
    // points taken from a line's or conic's polyline must not be used after its last release.
    if (is_line_or_conic(curve->start.curve) && polyline->c != -1) free_points(polyline);
}

// Returns the index of the polyline point on the lower or upper side of t, for parameters that
// rise or fall along the polyline. A polyline without points or with a single one gives 0.
int REN_index_into_poly(const ren_polyline* polyline, double t, bool lower)
{
    const double p = RES_angular();
    const int last = std::max(polyline->c, 0);
    const double* pr = polyline->pr;
    if (pr == nullptr || last == 0) return 0;
    // With rising parameters 0, 1, 2, 3 and t = 1.5, the first larger one is at index 2, so the
    // result is 1 for lower and 2 for upper. At t = 3 none is larger and `i` keeps its initial
    // value 3, giving 2 and 3.
    if (pr[0] < pr[last]) {
        if (t > pr[last] + p) {
            ERR_report(module_name, file_label, "REN_index_into_poly", ERR_mild_internal, 0,
                       "Failed to find start in polyline");
            return last;
        }
        int i = last;
        for (int k = 0; k <= last; ++k) {
            if (pr[k] > t + p) {
                i = k;
                break;
            }
        }
        return lower ? std::max(i - 1, 0) : i;
    }
    if (t > pr[0] + p) {
        ERR_report(module_name, file_label, "REN_index_into_poly", ERR_mild_internal, 0,
                   "Failed to find start in polyline");
        return 0;
    }
    // Falling parameters are searched from the end: with 3, 2, 1, 0 and t = 1.5, index 1 is the
    // last with a larger value, giving 1 for lower and 2 for upper.
    int i = 0;
    for (int k = last; k >= 0; --k) {
        if (pr[k] > t + p) {
            i = k;
            break;
        }
    }
    return lower ? i : std::min(i + 1, last);
}

// Returns the segment around t widened by one segment on each side where there is one. With
// parameters 0 to 4 and t = 1.5, the ends are points 0 and 3 and the indices 1 and 2 name the
// points between them.
ren_bounded_polyline REN_polyline_piece_at_parm(const ren_curve* curve, double t)
{
    ren_polyline* polyline = curve->polyline;
    const int last = std::max(polyline->c, 0);
    ren_bounded_polyline out{polyline, null_vector, NULL_DOUBLE, null_vector, NULL_DOUBLE, NULL_INT, NULL_INT,
                             curve->transform};
    // Without a reserved polyline the piece comes back with null ends and indices.
    if (polyline->pv == nullptr || polyline->c < 0) return out;
    int i = REN_index_into_poly(polyline, t, true);
    int j = REN_index_into_poly(polyline, t, false);
    if (i == 0) {
        out.start = polyline->pv[0];
        out.start_t = polyline->pr[0];
        i = 1;
    } else {
        out.start = polyline->pv[i - 1];
        out.start_t = polyline->pr[i - 1];
    }
    if (j >= last) {
        out.end = polyline->pv[last];
        out.end_t = polyline->pr[last];
        // No point lies between the ends, as with a polyline of two points, so both indices are
        // null.
        if (i >= last) {
            i = NULL_INT;
            j = NULL_INT;
        } else {
            j = last - 1;
        }
    } else {
        out.end = polyline->pv[j + 1];
        out.end_t = polyline->pr[j + 1];
    }
    out.start_index = i;
    out.end_index = j;
    // Only the two ends are transformed. Points read through the indices are still in the
    // polyline's own space and need the transform carried in the result.
    out.start = transformed(out.start, curve->transform);
    out.end = transformed(out.end, curve->transform);
    return out;
}

ren_bounded_polyline REN_bounded_polyline(ren_cvec* start, ren_cvec* end, int mode)
{
    // The curve is taken from `start` alone, so both cvecs must lie on the same rendering curve.
    // Their points are expected with the curve's transform applied, as REN_end_cvecs gives them.
    ren_curve* curve = start->curve;
    ren_polyline* polyline = curve->polyline;
    ren_bounded_polyline out{polyline, null_vector, NULL_DOUBLE, null_vector, NULL_DOUBLE, NULL_INT, NULL_INT,
                             curve->transform};
    bool on_poly_wanted = mode == REN_mode_polyline;
    if (mode == REN_mode_natural) {
        bool exact_bcurves = false;
        REN_bcurve_flags(&exact_bcurves, nullptr, -1);
        const node* c = curve->start.curve;
        // In natural mode, lines and conics, and B-curves when exact ones are asked for, are
        // bounded by points on the curve itself; other curves by points on the polyline.
        on_poly_wanted = !(is_line_or_conic(c) || (exact_bcurves && DS_node_type(c) == B_CURVE_nt));
    }

    const int last = polyline->c;
    // When the piece spans the whole curve, the polyline's own ends are used and no translation or
    // parameter is needed. The test compares positions only, in transformed space.
    if (same_point(start->pvec, transformed(curve->start.pvec, curve->transform)) &&
        same_point(end->pvec, transformed(curve->end.pvec, curve->transform)) && polyline->pv != nullptr && last >= 0) {
        out.start = transformed(polyline->pv[0], curve->transform);
        out.start_t = polyline->pr[0];
        out.end = transformed(polyline->pv[last], curve->transform);
        out.end_t = polyline->pr[last];
        out.start_index = 1;
        out.end_index = last - 1;
        // A polyline of two points has `last` = 1, which gives 1 and 0: nothing lies between.
        if (out.end_index < out.start_index) out.start_index = out.end_index = NULL_INT;
        return out;
    }

    // The translation writes to these copies, leaving the caller's records as the result
    // destination untouched.
    ren_cvec s = *start, e = *end;
    if (s.on_poly != on_poly_wanted) REN_translate_cvec_2(&s, start, !on_poly_wanted, -1);
    if (e.on_poly != on_poly_wanted) REN_translate_cvec_2(&e, end, !on_poly_wanted, -1);
    bool reversed = false;
    const interval range = REN_parameterise_b_curve(&s, &e, nullptr, &reversed);
    // The interval is ordered low to high, so a reversed piece takes its start from the high end:
    // 0 to 2 reversed starts at 2 and ends at 0.
    out.start_t = reversed ? range.high : range.low;
    out.end_t = reversed ? range.low : range.high;
    out.start = s.pvec;
    out.end = e.pvec;
    if (polyline->pv == nullptr || last < 0) return out;
    // Rounding inwards keeps only points between the ends: with parameters 0 to 4, a piece from
    // 0.5 to 3.5 gets indices 1 and 3. A piece from 1.2 to 1.8 gets 2 and 1, so it has no inner
    // point and both become null.
    out.start_index = REN_index_into_poly(polyline, out.start_t, false);
    out.end_index = REN_index_into_poly(polyline, out.end_t, true);
    if (out.end_index < out.start_index) out.start_index = out.end_index = NULL_INT;
    return out;
}
