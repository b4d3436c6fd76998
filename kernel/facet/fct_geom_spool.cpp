// FCT_GEOM_SPOOL: knots along edge curves. Places the knots of a thread on
// its edge's curve (by marching under the chord, angle and length limits of
// the faceting control), adds knots at the degenerate points of a face's
// surface, finds or makes the knot at a given curve point, divides one
// segment, and evaluates a run of knots on the surface of one fin's face.
//
// Invariants kept:
// - a whole-edge march leaves a thread whose knots run from the edge's start
//   vertex to its end vertex, every knot `permanent`; a retry discards the
//   thread and starts afresh, so a failed attempt leaves nothing behind;
// - marching between two knots only links knots after the start knot and
//   before the end knot, and gives the end knot the last step's deviation;
// - a knot made by a division is not `permanent`; knots made by marching,
//   at singular points and by a search are;
// - a knot's evaluation for a fin stays null (no u) until it is visited on
//   that fin's surface; an inner knot that cannot be placed there is
//   deleted, an end knot that cannot be placed fails the visit (4).

#include "kernel/facet/fct.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* label = "FCT_GEOM_SPOOL";

// Null is a sentinel matched by exact equality, so a value must be tested here before any
// arithmetic; a computed result would no longer compare equal to it.
bool is_null(double x) { return x == NULL_DOUBLE; }

// Squared distance with coordinate differences below 1e-18 taken as 0.
double distance_squared(const vector& a, const vector& b)
{
    double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    if (std::fabs(dx) < 1e-18) dx = 0;
    if (std::fabs(dy) < 1e-18) dy = 0;
    if (std::fabs(dz) < 1e-18) dz = 0;
    return dx * dx + dy * dy + dz * dz;
}

// Whether b lies within d of a (the kernel's point test with d).
bool within(const vector& a, const vector& b, double d) { return distance_squared(a, b) <= d * d; }

bool coincide(const vector& a, const vector& b) { return within(a, b, RES_linear()); }

// The index returned serves both `thread->fins` and each knot's `evals`, so callers must test for
// -1 before using it as a subscript.
int fin_index_of(const fct_thread* thread, node* halfedge)
{
    for (int i = 0; i < thread->fin_count; ++i)
        if (thread->fins[i].halfedge == halfedge) return i;
    return -1;
}

// Takes the first fin that has both a halfedge and an edge, so null fins are passed over. The
// result is null when no fin has one, and the caller must allow for that.
EDGE_s* edge_of_thread(const fct_thread* thread)
{
    for (int i = 0; i < thread->fin_count; ++i) {
        auto* h = reinterpret_cast<HALFEDGE_s*>(thread->fins[i].halfedge);
        if (h != nullptr && h->edge != nullptr) return h->edge;
    }
    return nullptr;
}

double tolerance_or(double tolerance, double fallback) { return is_null(tolerance) ? fallback : tolerance; }

double half_session_precision() { return 0.5 * RES_session_linear(); }

// The vertices at the start and end of an edge's own direction.
VERTEX_s* edge_start_vertex(EDGE_s* edge)
{
    // The edge's direction is that of its own halfedge, whose `vertex` is the one it runs to; the
    // start vertex is therefore read from the `other` halfedge. Null comes back for an edge
    // without vertices.
    HALFEDGE_s* const first = edge->halfedge;
    return first != nullptr && first->other != nullptr ? first->other->vertex : nullptr;
}
VERTEX_s* edge_end_vertex(EDGE_s* edge) { return edge->halfedge != nullptr ? edge->halfedge->vertex : nullptr; }

vector vertex_position(const VERTEX_s* vertex)
{
    if (vertex == nullptr || vertex->point == nullptr) return null_vector;
    return reinterpret_cast<const POINT_s*>(vertex->point)->pvec;
}

// Deletes the reversed copy a bounded-curve maker handed over.
void delete_copy(bool copied, const cvec& start)
{
    // The copy is reached only through `start.curve`, so this must come after the last use of the
    // start and end cvecs of the bounded curve.
    if (copied && start.curve != nullptr) GDS_delete_node(start.curve);
}

// Whether the cvec is a singular point (codes 1, 2 and 4) of the surface.
bool cvec_singular_on_surface(cvec* point, node* surface)
{
    if (surface == nullptr) return false;
    svec on_surface{};
    // A point for which the surface yields no svec (code 2) counts as not singular.
    if (QCS_svec_from_cvec(&on_surface, surface, point) == 2) return false;
    const int code = QSU_svec_is_singular(&on_surface);
    return code == 1 || code == 2 || code == 4;
}

// Whether the surface has singular points or degeneracies.
bool surface_has_singularities(node* surface)
{
    // Two queries are needed: isolated singular points first, then degenerate ones. The first
    // result is an array of separately allocated svecs, so each is freed before the array; the
    // second is freed as one block.
    int count = 0;
    svec** points = QSU_singularities(&count, surface);
    if (points != nullptr) {
        for (int i = 0; i < count; ++i) DS_free(points[i]);
        DS_free(points);
    }
    if (count > 0) return true;
    int direction = 0;
    count = 0;
    svec* degenerate = QSU_surface_degeneracies(&count, &direction, surface);
    if (degenerate != nullptr) DS_free(degenerate);
    return count > 0;
}

// The tolerance round an edge's end: the vertex's own, else twice the
// linear resolution, raised to ten times it where the curve's end is
// singular on a surface of one of the edge's faces.
double end_tolerance(VERTEX_s* vertex, EDGE_s* edge, cvec* end)
{
    if (vertex == nullptr) return 2.0 * RES_linear();
    if (!is_null(vertex->tolerance)) return vertex->tolerance;
    HALFEDGE_s* const first = edge->halfedge;
    HALFEDGE_s* h = first;
    // Visits the halfedges round the edge through `other` until it is back at the first. The bound
    // of 64 ends the loop even if the ring does not close.
    for (int steps = 0; h != nullptr && steps < 64; ++steps) {
        if (h->loop != nullptr && h->loop->face != nullptr && cvec_singular_on_surface(end, h->loop->face->surface))
            return 10.0 * RES_linear();
        h = h->other;
        if (h == first) break;
    }
    return 2.0 * RES_linear();
}

// The march context handed back to every step.
struct march_context {
    // One context lives through all attempts of a march. `last_knot` is where the next knot is
    // linked, while `last_point` and `last_step` describe the last point handled and its distance
    // from the one before; null in them means there is no such point or distance yet.
    int result = 0;
    fct_thread* thread = nullptr;
    fct_knot* last_knot = nullptr;
    cvec start{}, end{};
    bool closed = false;
    bool whole_edge = true;
    bool between_knots = false;
    vector last_point = null_vector;
    double last_step = NULL_DOUBLE;
    double start_tolerance = 0, edge_tolerance = 0, end_tolerance = 0;
};

// Links the knot after `last_knot` and then makes it the new `last_knot`, so successive calls
// build the thread in the order of the march.
fct_knot* make_marched_knot(march_context* m, const vector& position, double t, double ctol)
{
    fct_knot* knot = FCT_create_knot(m->thread, m->last_knot);
    FCT_set_knot(knot, position, t, ctol);
    knot->permanent = true;
    m->last_knot = knot;
    return knot;
}

// The marcher's external: makes the knots of accepted points.
int march_thread_external(MAR_controls*, MAR_step** ring, void* data)
{
    auto* m = static_cast<march_context*>(data);
    const MAR_step* step = ring[0];
    const vector p = step->cvec->pvec;
    const double t = step->cvec->t;
    const int i = step->index;
    // The deviation kept as a knot's `ctol` is the chordal one, or the step length when the
    // marcher gives no chordal deviation.
    const double v = is_null(step->chordal_dev) ? step->length : step->chordal_dev;
    // On a closed curve the start coincides with the end, so points 0 and 1 are not taken as the
    // end; on an open curve only point 0 is excluded.
    const bool at_end = i >= (m->closed ? 2 : 1) && coincide(p, m->end.pvec);

    if (!is_null(v) && (is_null(m->thread->max_ctol) || v > m->thread->max_ctol)) m->thread->max_ctol = v;

    bool make = true;
    // A point too near the start, the previous point or the end of a whole edge is accepted
    // without a knot. Returning here leaves `last_point` and `last_step` alone, so the next
    // distance is still measured from the last point that was kept.
    if (m->whole_edge && i > 0 && !at_end) {
        if (within(p, m->start.pvec, m->start_tolerance) ||
            (!vector_is_null(m->last_point) && within(p, m->last_point, m->edge_tolerance)) ||
            within(p, m->end.pvec, m->end_tolerance))
            return MAR_accept;
    }
    // Both end knots exist already in this mode, so making knots at the first and last points
    // would duplicate them.
    if (m->between_knots && (i == 0 || at_end)) make = false;

    if (make) {
        const double d = vector_is_null(m->last_point) ? NULL_DOUBLE : std::sqrt(distance_squared(m->last_point, p));
        if (m->between_knots) {
            make_marched_knot(m, p, t, v);
        } else if (!at_end) {
            // A step over 5000 times the previous one shows that the previous one was tiny: after
            // a step of 0.001, one of 6 exceeds the limit of 5, and the last knot is moved here
            // instead of a new one being added. `last_step` is still null until a second knot
            // exists, so the start knot is not moved.
            if (is_null(m->last_step) || is_null(d) || d <= 5000.0 * m->last_step) {
                make_marched_knot(m, p, t, v);
            } else {
                FCT_set_knot(m->last_knot, p, t, v);
                ERR_report("FCT", label, "march_thread_external", ERR_warning, 0, "Adjusting previous tiny step");
            }
        } else {
            // The mirror case at the end: after a step of 1, a closing step of 0.0001 gives 0.5,
            // which is less than 1, so the last knot is moved to the end. Either way the knot
            // takes the position and parameter of `m->end`, not of the marched point, which only
            // coincides with it.
            if (is_null(m->last_step) || is_null(d) || 5000.0 * d >= m->last_step) {
                make_marched_knot(m, m->end.pvec, m->end.t, v);
            } else {
                // The moved knot now covers both steps, so its deviation is the sum of the two,
                // with a null counting as 0.
                const double previous = is_null(m->last_knot->ctol) ? 0.0 : m->last_knot->ctol;
                FCT_set_knot(m->last_knot, m->end.pvec, m->end.t, previous + (is_null(v) ? 0.0 : v));
                ERR_report("FCT", label, "march_thread_external", ERR_warning, 0, "Ignore last small step");
            }
        }
        m->last_step = d;
        m->last_point = p;
    }

    if (!at_end) return MAR_accept;
    if (m->whole_edge) return MAR_stop;
    // Reaching the end knot in the very first step would add nothing between the two knots, so a
    // halved step is asked for. The exception is a point that also coincides with the start.
    if (i == 1 && !coincide(p, m->start.pvec)) return MAR_halve;
    // New knots were linked before the end knot, so `last_knot->next` is the end knot, and it
    // takes the deviation of the final step.
    if (m->last_knot != nullptr && m->last_knot->next != nullptr) m->last_knot->next->ctol = v;
    return MAR_stop;
}

// The chord of a third of the arc that the segment ending at `end`
// approximates: the arc through the chord with the end knot's `ctol` as its
// sagitta.
double third_of_arc_chord(const fct_knot* end)
{
    const fct_knot* const start = end->prev;
    if (start == nullptr) return NULL_DOUBLE;
    const double b = std::sqrt(distance_squared(end->evals[0].fvec.pvec, start->evals[0].fvec.pvec));
    const double a = end->ctol;
    // With no sagitta the arc is its chord: a third of it is b / 3, the
    // limit of the formula below as a goes to 0.
    if (is_null(a) || a <= 0.0) return b / 3.0;
    // For chord b and sagitta a this is the diameter of the circle. With b = 8 and a = 2, c = 2 +
    // 64 / 8 = 10; the half angle is asin(0.8) = 0.927, a third of it 0.309, and the result 10 *
    // sin(0.309), about 3.04, against 2.67 for b / 3.
    const double c = a + b * b / (4.0 * a);
    // When a is half of b the arc is a semicircle and b / c is 1; rounding could take it just past
    // 1, where asin has no value.
    const double s = std::clamp(b / c, -1.0, 1.0);
    return c * std::sin(std::asin(s) / 3.0);
}

}  // namespace

// Has two modes: if either knot is null it marches the whole edge into a new thread, otherwise it
// adds knots between the two given. Returns 4 on failure; on success it returns the context's
// `result`, which stays 0.
int FCT__march_strand_add_knots(fct_knot* start_knot, fct_knot* end_knot, node* halfedge)
{
    auto* h = reinterpret_cast<HALFEDGE_s*>(halfedge);
    EDGE_s* const edge = h->edge;
    const FCT_control* control = FCT_run_data()->control;
    const bool whole = start_knot == nullptr || end_knot == nullptr;
    const double edge_tolerance = tolerance_or(edge->tolerance, 2.0 * RES_linear());

    march_context m;
    m.whole_edge = whole;
    m.between_knots = !whole;
    bool copied = false;
    if (whole) {
        bool ring = false;
        m.thread = FCT_make_edge_thread(reinterpret_cast<node*>(edge));
        if (!FCT__b_curve_of_edge(&copied, &ring, &m.start, &m.end, reinterpret_cast<node*>(edge))) return 4;
        m.edge_tolerance = edge_tolerance;
        m.start_tolerance = end_tolerance(edge_start_vertex(edge), edge, &m.start);
        m.end_tolerance = end_tolerance(edge_end_vertex(edge), edge, &m.end);
    } else {
        m.thread = start_knot->thread;
        // Starting from the existing knot makes the first marched knot follow it directly.
        m.last_knot = start_knot;
        const bounded_curve piece = FCT__b_curve_of_strand(&copied, &m.start, &m.end, start_knot, end_knot);
        if (piece.start == nullptr) return 4;
        m.start_tolerance = m.edge_tolerance = m.end_tolerance = edge_tolerance;
    }
    const bool set = control != nullptr && control->edge_tolerances_set;
    MAR_controls controls{};
    // Without edge tolerances in the control, the angle of 0.4 is the only limit that is not 0. A
    // chordal tolerance of 0 also rules out the retries below, since multiplying it would change
    // nothing.
    controls.chordal_tol = set ? control->edge_chord_tolerance : 0.0;
    controls.angular_tol = set ? control->edge_max_angle : 0.4;
    controls.max_step = set ? control->edge_max_chord : 0.0;
    // Replaces the control's step limit, so that the segment is cut into about three pieces
    // whatever the general limit is. It relies on `end_knot->prev` being the start of the segment.
    if (!whole) controls.max_step = third_of_arc_chord(end_knot);

    // Coinciding ends alone do not prove a closed curve, as a very short open piece has them too;
    // the class of the curve decides.
    if (coincide(m.start.pvec, m.end.pvec)) {
        const int kind = QCU_classify_curve(m.start.curve);
        m.closed = kind == 0 || kind == 3;
    }
    QCU_parameterise_b_curve(&m.start, &m.end);

    MAR_step_request request{};
    request.chordal_dev = 1;
    request.history = 1;
    request.parameter = 0;
    MAR_result result{};
    for (int attempt = 1;; ++attempt) {
        // The marcher gets a copy by address, so the limits from which a retry is derived stay as
        // they were set here.
        MAR_controls used = controls;
        MAR_control(&result, &m.start, &m.end, &used, nullptr, &request, march_thread_external, &m);
        // Allows three attempts in all, each five times looser: 0.01, then 0.05, then 0.25. Only a
        // whole-edge march may retry, because it frees the thread, which in the other mode holds
        // the caller's knots.
        const bool retry = whole && (result.status == MAR_too_many_steps || result.status == MAR_failure) &&
                           attempt < 3 && !is_null(controls.chordal_tol) && controls.chordal_tol != 0.0;
        if (!retry) break;
        controls.chordal_tol *= 5.0;
        FCT_free_thread(m.thread);
        m.thread = FCT_make_edge_thread(reinterpret_cast<node*>(edge));
        m.result = 0;
        // `last_knot` points into the thread just freed, and the last point and step belong to the
        // failed attempt; left as they were, they would spoil the first knot of the new one.
        m.last_knot = nullptr;
        m.last_point = null_vector;
        m.last_step = NULL_DOUBLE;
        ERR_report("FCT", label, "FCT__march_strand_add_knots", ERR_warning, 0,
                   "Marching failed. Try again with looser ctol $f", controls.chordal_tol);
    }
    // Must wait until the loop is over, since each attempt marches on `m.start`.
    delete_copy(copied, m.start);
    // Success is only the external's own stop, which it gives on reaching the end; any other way
    // for the march to finish counts as failure.
    if (result.status == MAR_stopped_by_external) return m.result;
    ERR_report("FCT", label, "FCT__march_strand_add_knots", ERR_mild_internal, 0, "Marching failed");
    return 4;
}

// For a tolerant edge, a singular point near an end of the thread is given to that end knot's
// evaluation on this fin. Any other point gets a knot of its own, provided it lies on the curve
// away from both ends.
void FCT__include_singularities(fct_thread* thread, int count, const svec* points, node* halfedge)
{
    if (thread == nullptr || thread->first_knot == nullptr || count <= 0) return;
    const int fin = fin_index_of(thread, halfedge);
    if (fin < 0) return;
    EDGE_s* const edge = reinterpret_cast<HALFEDGE_s*>(halfedge)->edge;
    cvec start{}, end{};
    bool copied = false;
    const bounded_curve piece = FCT__b_curve_of_strand(&copied, &start, &end, thread->first_knot, thread->last_knot);
    if (piece.start == nullptr) return;
    const bool tolerant = thread->type == FCT_thread_edge && edge != nullptr && !is_null(edge->tolerance);
    double d_first = 0, d_last = 0;
    if (tolerant) {
        VERTEX_s* vs = edge_start_vertex(edge);
        VERTEX_s* ve = edge_end_vertex(edge);
        // The reach at an end is the vertex's tolerance, or half the session precision if that is
        // unset; the edge's tolerance is used only where there is no vertex.
        d_first = vs == nullptr ? edge->tolerance : tolerance_or(vs->tolerance, half_session_precision());
        d_last = ve == nullptr ? edge->tolerance : tolerance_or(ve->tolerance, half_session_precision());
    }
    for (int i = 0; i < count; ++i) {
        const svec& sp = points[i];
        if (tolerant) {
            bool first_applied = false;
            auto adopt = [&](fct_knot* knot, double d) {
                fct_fvec& f = knot->evals[fin].fvec;
                // A knot that already has a u on this fin keeps its evaluation, so an earlier
                // singular point or visit is not overwritten.
                if (!is_null(f.u) || !within(f.pvec, sp.pvec, d)) return false;
                if (is_null(sp.u)) {
                    // Only the position moves when the singular point has no u; the knot's own u
                    // stays null, so a later visit still evaluates it.
                    f.pvec = sp.pvec;
                } else {
                    // Works on a copy so that a failed evaluation leaves the knot unchanged. The
                    // point still counts as taken by this knot, and no inner knot is made for it.
                    fct_fvec at = f;
                    if (FCT_fvec_at_parms(&at, sp.u, sp.v, sp.surface, true))
                        f = at;
                    else
                        ERR_report("FCT", label, "FCT__include_singularities", ERR_warning, 0,
                                   "Failed to get fvec at singularity");
                }
                return true;
            };
            // The result is stored so that the last knot is tried as well: on a closed edge both
            // ends may lie at the same singular point.
            first_applied = adopt(thread->first_knot, d_first);
            if (adopt(thread->last_knot, d_last) || first_applied) continue;
        }
        cvec at{};
        if (COI_pvec_cvecs(&at, sp.pvec, &start, &end, NULL_DOUBLE) && !coincide(at.pvec, start.pvec) &&
            !coincide(at.pvec, end.pvec)) {
            fct_knot* knot = nullptr;
            // Called for the knot it inserts; the pointer handed back is not used.
            FCT__search_strand_add_knot(&knot, &at, thread->first_knot, thread->last_knot, halfedge);
        }
    }
    delete_copy(copied, start);
}

int FCT__search_strand_add_knot(fct_knot** out, const cvec* point, fct_knot* first, fct_knot* last, node* halfedge)
{
    *out = nullptr;
    fct_thread* const thread = first->thread;
    // The fin only selects which evaluation's positions are compared below, so a halfedge that is
    // not in the thread falls back to fin 0.
    int fin = fin_index_of(thread, halfedge);
    if (fin < 0) fin = 0;
    if (first == last) {
        ERR_report("FCT", label, "FCT__search_strand_add_knot", ERR_mild_internal, 0, " Cvec not located in strand ");
        return 4;
    }
    fct_knot* r = nullptr;
    int steps = 0;
    // Tests the segments in turn, each on its own bounded curve, and stops at the first that
    // contains the point. The step count ends the walk even if the links never reach `last`.
    for (fct_knot* k = first; k != last && k != nullptr && k->next != nullptr && steps++ <= thread->n_knots;
         k = k->next) {
        cvec start{}, end{};
        bool copied = false;
        const bounded_curve piece = FCT__b_curve_of_strand(&copied, &start, &end, k, k->next);
        // The test takes a pointer it may write through, so it is given a copy and the caller's
        // point stays as it was.
        cvec m = *point;
        const bool inside = piece.start != nullptr && QCU_cvec_outside_bcurve(&m, &start, &end) == 0;
        delete_copy(copied, start);
        if (inside) {
            r = k->next;
            break;
        }
    }
    if (r == nullptr) {
        ERR_report("FCT", label, "FCT__search_strand_add_knot", ERR_mild_internal, 0, " Cvec not located in strand ");
        return 4;
    }
    // Existing knots at either end of the segment are preferred, so that a point on a knot does
    // not create a second, coincident one.
    if (coincide(point->pvec, r->evals[fin].fvec.pvec)) {
        *out = r;
    } else if (r->prev != nullptr && coincide(point->pvec, r->prev->evals[fin].fvec.pvec)) {
        *out = r->prev;
    } else {
        fct_knot* knot = FCT_create_knot(thread, r->prev);
        // The deviation is left null because nothing here measures it; readers such as
        // `third_of_arc_chord` treat that as a straight segment.
        FCT_set_knot(knot, point->pvec, point->t, NULL_DOUBLE);
        knot->permanent = true;
        *out = knot;
    }
    return 0;
}

// Divides the segment that ends at k, so k must have a previous knot. At a vertex it looks for a
// point clear of the vertex tolerance, and elsewhere it takes the middle of the curve.
bool FCT__divide_segment(fct_knot* k, bool report)
{
    fct_thread* const thread = k->thread;
    fct_knot* const p = k->prev;
    if (thread->type != FCT_thread_edge) {
        ERR_report("FCT", label, "FCT__divide_segment", ERR_mild_internal, 0, "Thread should be of type edge");
        return false;
    }
    if (p == nullptr || coincide(k->evals[0].fvec.pvec, p->evals[0].fvec.pvec)) {
        ERR_report("FCT", label, "FCT__divide_segment", ERR_mild_internal, 0, "Strand too short");
        return false;
    }
    auto insert = [&](const cvec& at) {
        fct_knot* knot = FCT_create_knot(thread, p);
        // The new knot inherits k's deviation and k keeps its own, so both halves carry the value
        // of the undivided segment.
        FCT_set_knot(knot, at.pvec, at.t, k->ctol);
        knot->permanent = false;
    };
    EDGE_s* const edge = edge_of_thread(thread);
    const bool touches_end = k->next == nullptr;
    const bool touches_start = p->prev == nullptr;
    VERTEX_s* const vs = edge != nullptr ? edge_start_vertex(edge) : nullptr;
    VERTEX_s* const ve = edge != nullptr ? edge_end_vertex(edge) : nullptr;
    // A spike at the touched end turns off the search away from the vertices, and the plain
    // midpoint is used.
    const bool spiked = (touches_end && thread->forward_spike != nullptr) ||
                        (touches_start && thread->backward_spike != nullptr);
    if ((touches_end || touches_start) && vs != nullptr && ve != nullptr && !spiked) {
        cvec start{}, end{};
        bool copied = false;
        const bounded_curve piece = FCT__b_curve_of_strand(&copied, &start, &end, p, k);
        if (piece.start != nullptr) {
            const bool one_segment = touches_end && touches_start;
            // The touched vertex first; for a single segment the end vertex.
            VERTEX_s* const near = touches_end ? ve : vs;
            VERTEX_s* const far = near == ve ? vs : ve;
            const vector centres[2] = {vertex_position(near), vertex_position(far)};
            const double near_tol = tolerance_or(near->tolerance, half_session_precision());
            const double far_tol = tolerance_or(far->tolerance, half_session_precision());
            // The far vertex counts fully only when the segment spans the whole thread. Otherwise
            // the other end is an inner knot, and half the linear resolution is used for the
            // second radius.
            const double radii[2] = {near_tol, one_segment ? far_tol : 0.5 * RES_linear()};
            const double edge_tol = tolerance_or(edge->tolerance, half_session_precision());
            // With an edge tolerance of 0.03 and vertex tolerances of 0.06, this is 0.15 / 3 =
            // 0.05 for a single segment and 0.09 / 3 = 0.03 for one that touches a single vertex.
            const double length = (edge_tol + near_tol + (one_segment ? far_tol : 0.0)) / 3.0;
            cvec at{};
            const bool found = QCU_cvec_away_from_ends(&at, &start, &end, edge_tol, centres, radii, length, 2,
                                                       false, false);
            delete_copy(copied, start);
            if (found) {
                insert(at);
                return true;
            }
            // `report` also decides the outcome: when set, a failed search ends the division here;
            // when not, control goes on to try the midpoint.
            if (report) {
                ERR_report("FCT", label, "FCT__divide_segment", ERR_warning, 0,
                           "Unable to find mid cvecs that are distinct within the vertex tolerance. Called from "
                           "FCT__refine_backward_loop.");
                return false;
            }
        }
    }
    cvec start{}, end{};
    bool copied = false;
    // The bounded curve is made again because any copy behind the earlier one has been deleted.
    const bounded_curve piece = FCT__b_curve_of_strand(&copied, &start, &end, p, k);
    cvec middle{};
    // A midpoint that coincides with either knot is refused, as it would leave a segment of no
    // length.
    const bool found = piece.start != nullptr && QCU_mid_cvec(&middle, &start, &end, 0) != 4 &&
                       !coincide(middle.pvec, p->evals[0].fvec.pvec) && !coincide(middle.pvec, k->evals[0].fvec.pvec);
    delete_copy(copied, start);
    if (!found) {
        ERR_report("FCT", label, "FCT__divide_segment", ERR_mild_internal, 0, " Mid cvec failure or strand too short");
        return false;
    }
    insert(middle);
    return true;
}

// Fills in the missing evaluations on one fin from `from` to `to`, both included. Knots that
// already have a u are passed over, so a run can be visited again without redoing them.
int FCT__visit_strand_on_surface(fct_knot* from, fct_knot* to, node* halfedge, fct_thread* thread)
{
    auto* h = reinterpret_cast<HALFEDGE_s*>(halfedge);
    const int fin = fin_index_of(thread, halfedge);
    if (fin < 0 || h->loop == nullptr || h->loop->face == nullptr) return 4;
    FACE_s* const face = h->loop->face;
    // A net attached to the face may carry its own surface, and that one takes precedence over the
    // face's.
    auto* net = static_cast<fct_net*>(DS_find_ephemeral(face, FCT_net_eph));
    node* const surface = net != nullptr && net->surface != nullptr ? net->surface : face->surface;
    EDGE_s* const edge = h->edge;
    const bool tolerant = !is_null(edge->tolerance);
    // How far a knot's position may be refitted onto the surface: 100 times
    // the widest tolerance round the edge, an unset one counting as half the
    // session precision, so that an exact edge's knot is never carried far.
    double search = tolerance_or(edge->tolerance, half_session_precision());
    VERTEX_s* const vs = edge_start_vertex(edge);
    VERTEX_s* const ve = edge_end_vertex(edge);
    if (vs != nullptr) search = std::max(search, tolerance_or(vs->tolerance, half_session_precision()));
    if (ve != nullptr) search = std::max(search, tolerance_or(ve->tolerance, half_session_precision()));
    search *= 100.0;

    // Another fin of the edge on the same face: a seam.
    int seam = -1;
    // At a seam the same knot needs an evaluation for each of the two fins, so the index is kept
    // to fill in the other one along with this one.
    for (int i = 0; i < thread->fin_count; ++i) {
        auto* other = reinterpret_cast<HALFEDGE_s*>(thread->fins[i].halfedge);
        if (i != fin && other != nullptr && other->loop != nullptr && other->loop->face == h->loop->face) seam = i;
    }

    node* curve = nullptr;
    bool curve_asked = false;
    bool singularities_asked = false;
    bool check_singular = false;
    int steps = 0;
    const int cap = thread->n_knots + 2;
    for (fct_knot* k = from; k != nullptr && steps++ <= cap;) {
        // Read before anything else because k may be deleted below, after which neither its links
        // nor `eval` may be used.
        fct_knot* const next = k->next;
        const bool last_of_run = k == to;
        fct_knot_eval& eval = k->evals[fin];
        if (is_null(eval.fvec.u)) {
            // The curve and the singularity check are fetched at the first knot that needs them,
            // once per call, so a run already evaluated costs neither.
            if (!curve_asked) {
                bool sense = true;
                curve = QTP_unbounded_curve_of_edge(&sense, edge);
                curve_asked = true;
                if (curve == nullptr)
                    ERR_report("FCT", label, "FCT__visit_strand_on_surface", ERR_severe, 0,
                               "Curve of edge is unobtainable");
            }
            if (!singularities_asked) {
                check_singular = surface_has_singularities(surface);
                singularities_asked = true;
            }
            const bool inner = k != from && k != to;
            // On a tolerant edge the fins may hold different positions for one knot, so the
            // reference is that of fin 0; on an exact edge the fin's own position serves.
            const vector position = tolerant ? k->evals[0].fvec.pvec : eval.fvec.pvec;
            cvec at{};
            QCU_set_cvec(&at, curve, position, k->t);
            bool placed = false;
            bool deleted = false;
            // On a tolerant edge, fins other than 0 are first placed through `FCT_fvec_on_strand`.
            // That can bring neighbouring knots together, so an inner knot now coinciding with its
            // next or previous one on this fin is removed.
            if (tolerant && fin != 0) {
                placed = FCT_fvec_on_strand(k, fin);
                if (placed && inner) {
                    if (k->next != nullptr && coincide(eval.fvec.pvec, k->next->evals[fin].fvec.pvec)) {
                        ERR_report("FCT", label, "FCT__visit_strand_on_surface", ERR_warning, 0,
                                   "Coerced knot is coi with next - delete");
                        FCT_delete_knot(k);
                        deleted = true;
                    } else if (k->prev != nullptr && coincide(eval.fvec.pvec, k->prev->evals[fin].fvec.pvec)) {
                        ERR_report("FCT", label, "FCT__visit_strand_on_surface", ERR_warning, 0,
                                   "Coerced knot is coi with previous - delete");
                        FCT_delete_knot(k);
                        deleted = true;
                    }
                }
            }
            if (!placed && !deleted) {
                fct_fvec f = eval.fvec;
                // Reached by knots of exact edges, by fin 0 of tolerant ones, and where the
                // placing above failed. The evaluation comes from the curve point first, and a
                // refit within `search` is the second resort.
                if (FCT_fvec_of_cvec(&f, &at, surface, check_singular, halfedge)) {
                    eval.fvec = f;
                    placed = true;
                } else {
                    // Resets the working copy, so nothing the failed attempt wrote into it carries
                    // over to the refit.
                    f = eval.fvec;
                    f.pvec = position;
                    if (FCT_refit_fvec(&f, surface, halfedge, search, check_singular)) {
                        eval.fvec = f;
                        placed = true;
                    }
                }
                if (!placed) {
                    // An inner knot can be given up because its neighbours still bound the strand,
                    // while the end knots of the run must remain and so make the visit fail.
                    if (inner) {
                        ERR_report("FCT", label, "FCT__visit_strand_on_surface", ERR_warning, 0,
                                   " Failed to parameterise knot. Delete it");
                        FCT_delete_knot(k);
                        deleted = true;
                    } else {
                        ERR_report("FCT", label, "FCT__visit_strand_on_surface", ERR_warning, 0,
                                   " Fvec from cvec fails");
                        return 4;
                    }
                }
            }
            // The seam's other fin is evaluated separately on a tolerant edge, where its position
            // may differ; on an exact edge it takes a copy of this fin's evaluation.
            if (!deleted && placed && seam >= 0) {
                if (tolerant)
                    FCT_fvec_on_strand(k, seam);
                else
                    k->evals[seam].fvec = eval.fvec;
            }
        }
        if (last_of_run) break;
        k = next;
    }
    return 0;
}
