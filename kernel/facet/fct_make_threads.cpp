// FCT_MAKE_THREADS: the knots of threads and the hand-over of end-knot
// locations at model vertices; and the threads themselves: which model
// halfedges need one, making the thread of an edge (along a grid line of a
// net, else by marching the edge's curve), associating threads with nets,
// end matching, checking and refinement before imprinting, deleting
// temporary knots and freeing threads after output.
//
// A thread's knots form one doubly linked list from `first_knot` to
// `last_knot`, `n_knots` long; each knot is sized once for its thread's fin
// count, so its evaluations never move. The end knots of all threads that
// meet at a model vertex stand for one net point: a location found for one
// end knot is handed to the touching end knot of the next thread round the
// loop (never further).
//
// Threads: an edge carries at most one thread (its `FCT_thread_eph`); a
// thread's knots run from the edge's start vertex to its end vertex, and a
// failed build frees the thread, so no half-made thread is ever left on an
// edge. A face's refinement runs a bounded number of passes
// (`FCT_max_refine_passes`) and at most three spike attempts; afterwards
// every knot of the face's threads is permanent.

#include "kernel/facet/fct.h"

#include "kernel/base/null_values.h"

namespace {

// The thread of a model halfedge's edge, or none.
fct_thread* thread_of(HALFEDGE_s* h)
{
    if (h == nullptr || h->edge == nullptr) return nullptr;
    return static_cast<fct_thread*>(DS_find_ephemeral(h->edge, FCT_thread_eph));
}

// The vertex a model halfedge starts at.
VERTEX_s* tail_of(HALFEDGE_s* h)
{
    HALFEDGE_s* const first = h->edge->halfedge;
    if (h->sense == '+') return first->other != nullptr ? first->other->vertex : nullptr;
    return first->vertex;
}

int fin_of(const fct_thread* thread, const HALFEDGE_s* h)
{
    if (thread == nullptr) return -1;
    for (int k = 0; k < thread->fin_count; ++k)
        if (thread->fins[k].halfedge == reinterpret_cast<const node*>(h)) return k;
    return -1;
}

// The halfedge met after `previous` round the loop (along `forward`, else
// along `backward`) that touches their common vertex and carries a thread;
// none when the walk comes back to `start`.
HALFEDGE_s* next_threaded_halfedge(HALFEDGE_s* previous, HALFEDGE_s* start, bool forward)
{
    VERTEX_s* const meet = forward ? previous->vertex : tail_of(previous);
    HALFEDGE_s* h = forward ? previous->forward : previous->backward;
    int steps = 0;
    while (h != nullptr && h != start && ++steps < (1 << 20)) {
        const bool touches = forward ? tail_of(h) == meet : h->vertex == meet;
        if (touches && thread_of(h) != nullptr) break;
        h = forward ? h->forward : h->backward;
    }
    return (h == nullptr || h == start) ? nullptr : h;
}

// Twelve slots: for each of four halfedges met round the loop, its edge's
// spikes and thread in the order the walk meets them. The slots after the
// given thread's first one are searched for the first thread with a fin on
// its halfedge. Groups of three are filled only as the search reaches them:
// the answer almost always lies in the first two, and each further group
// costs a walk round the loop.
bool adjacent_end_knot(fct_knot** knot, int* fin, node* halfedge, fct_thread* thread, bool forward)
{
    *knot = nullptr;
    *fin = -1;
    auto* const start = reinterpret_cast<HALFEDGE_s*>(halfedge);
    HALFEDGE_s* he = start;
    bool found = false;
    for (int g = 0; g < 4; ++g) {
        if (g > 0 && he != nullptr) he = next_threaded_halfedge(he, start, forward);
        // Past the walk's end every slot is empty: nothing more to find.
        if (he == nullptr && (found || thread != nullptr)) break;
        fct_thread* const edge_thread = thread_of(he);
        fct_thread* group[3] = {nullptr, nullptr, nullptr};
        if (edge_thread != nullptr) {
            const bool plus = he->sense == '+';
            group[0] = plus == forward ? edge_thread->backward_spike : edge_thread->forward_spike;
            group[1] = edge_thread->type == FCT_thread_null ? nullptr : edge_thread;
            group[2] = plus == forward ? edge_thread->forward_spike : edge_thread->backward_spike;
        }
        for (fct_thread* const t : group) {
            if (!found) {
                found = t == thread;
                continue;
            }
            if (t == nullptr) continue;
            const int k = fin_of(t, he);
            if (k == -1) continue;
            const bool same = t->fins[k].same_sense;
            *knot = forward ? (same ? t->first_knot : t->last_knot) : (same ? t->last_knot : t->first_knot);
            *fin = k;
            return true;
        }
    }
    return false;
}

}  // namespace

fct_knot* FCT_create_knot(fct_thread* thread, fct_knot* after)
{
    const int n = thread->fin_count;
    auto* knot = static_cast<fct_knot*>(DS_alloc(FCT_knot_size(n), 2, nullptr));
    knot->thread = thread;
    if (after == nullptr) after = thread->last_knot;
    knot->prev = after;
    if (after != nullptr) {
        knot->next = after->next;
        after->next = knot;
    }
    if (knot->next != nullptr) knot->next->prev = knot;
    if (thread->first_knot == nullptr) {
        thread->first_knot = thread->last_knot = knot;
    } else if (after == thread->last_knot) {
        thread->last_knot = knot;
    }
    ++thread->n_knots;
    knot->t = knot->ctol = NULL_DOUBLE;
    knot->point_index = -1;
    for (int i = 0; i < n; ++i) {
        knot->evals[i].fvec = FCT_null_fvec();
        knot->evals[i].where = FCT_outside_facet;
        knot->evals[i].what = nullptr;
    }
    return knot;
}

void FCT_delete_knot(fct_knot* knot)
{
    fct_thread* const thread = knot->thread;
    if (thread->first_knot == knot) thread->first_knot = knot->next;
    if (thread->last_knot == knot) thread->last_knot = knot->prev;
    if (knot->prev != nullptr) knot->prev->next = knot->next;
    if (knot->next != nullptr) knot->next->prev = knot->prev;
    --thread->n_knots;
    DS_free(knot);
}

void FCT_reset_knot_location(fct_knot* knot, int fin)
{
    knot->evals[fin].where = FCT_outside_facet;
    knot->evals[fin].what = nullptr;
}

void FCT_set_knot_location(fct_knot* knot, int fin, fct_where where, void* what)
{
    knot->evals[fin].where = where;
    knot->evals[fin].what = what;
    fct_thread* const thread = knot->thread;
    if (knot != thread->first_knot && knot != thread->last_knot) return;
    auto* const h = reinterpret_cast<HALFEDGE_s*>(thread->fins[fin].halfedge);
    if (h != nullptr && h->edge != nullptr && h->edge->halfedge != nullptr && h->edge->halfedge->vertex == nullptr) {
        fct_knot* const other_end = knot == thread->first_knot ? thread->last_knot : thread->first_knot;
        other_end->evals[fin].where = where;
        other_end->evals[fin].what = what;
        return;
    }
    FCT__copy_location_to_adjacent_knot(knot, fin, where, what);
}

void FCT__copy_location_to_adjacent_knot(fct_knot* knot, int fin, fct_where where, void* what)
{
    fct_thread* const thread = knot->thread;
    node* const h = thread->fins[fin].halfedge;
    const int j = fin_of(thread, reinterpret_cast<HALFEDGE_s*>(h));
    const fct_knot* const head = j >= 0 && thread->fins[j].same_sense ? thread->last_knot : thread->first_knot;
    fct_knot* adjacent = nullptr;
    int k = -1;
    const bool found = knot == head ? FCT__adjacent_end_knot_forward(&adjacent, &k, h, thread)
                                    : FCT__adjacent_end_knot_backward(&adjacent, &k, h, thread);
    if (!found || adjacent == nullptr) return;
    adjacent->evals[k].where = where;
    adjacent->evals[k].what = what;
}

bool FCT__adjacent_end_knot_backward(fct_knot** knot, int* fin, node* halfedge, fct_thread* thread)
{
    return adjacent_end_knot(knot, fin, halfedge, thread, false);
}

bool FCT__adjacent_end_knot_forward(fct_knot** knot, int* fin, node* halfedge, fct_thread* thread)
{
    return adjacent_end_knot(knot, fin, halfedge, thread, true);
}

// ===========================================================================
// Threads
// ===========================================================================

#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* label = "FCT_MAKE_THREADS";
// Bound on walks round a loop or a ring of halfedges built by the model.
constexpr int walk_cap = 1 << 20;

bool is_null(double x) { return x == NULL_DOUBLE; }

double distance_squared(const vector& a, const vector& b)
{
    double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    if (std::fabs(dx) < 1e-18) dx = 0;
    if (std::fabs(dy) < 1e-18) dy = 0;
    if (std::fabs(dz) < 1e-18) dz = 0;
    return dx * dx + dy * dy + dz * dz;
}
bool farther_than(const vector& a, const vector& b, double d) { return distance_squared(a, b) > d * d; }
bool closer_than(const vector& a, const vector& b, double d) { return distance_squared(a, b) < d * d; }

HALFEDGE_s* as_halfedge(node* h) { return reinterpret_cast<HALFEDGE_s*>(h); }

fct_net* net_of_face(const FACE_s* face)
{
    return face == nullptr ? nullptr : static_cast<fct_net*>(DS_find_ephemeral(face, FCT_net_eph));
}

FACE_s* face_of(const HALFEDGE_s* h)
{
    return h != nullptr && h->loop != nullptr ? h->loop->face : nullptr;
}

// The up-to-three threads of a model halfedge in their order (spike at its
// start, its edge's thread, spike at its end), with its fin index in each.
int threads_of_halfedge(HALFEDGE_s* h, fct_thread* out[3], int fins[3])
{
    return FCT__threads_of_halfedge(h, out, fins, false);
}

// Calls visit(halfedge, thread, fin) for every thread of every halfedge of
// the face's loops, skipping a loop whose first halfedge has no edge.
template <class Visit>
void each_face_thread(FACE_s* face, Visit visit)
{
    int loops = 0;
    for (LOOP_s* loop = face->loop; loop != nullptr && loops++ < walk_cap; loop = loop->next) {
        HALFEDGE_s* const first = loop->halfedge;
        if (first == nullptr || first->edge == nullptr) continue;
        HALFEDGE_s* h = first;
        int steps = 0;
        do {
            fct_thread* threads[3];
            int fins[3];
            const int n = threads_of_halfedge(h, threads, fins);
            for (int i = 0; i < n; ++i) visit(h, threads[i], fins[i]);
            h = h->forward;
        } while (h != nullptr && h != first && ++steps < walk_cap);
    }
}

// Calls visit(halfedge) for every halfedge of the face's loops.
template <class Visit>
bool each_face_halfedge(FACE_s* face, Visit visit)
{
    int loops = 0;
    for (LOOP_s* loop = face->loop; loop != nullptr && loops++ < walk_cap; loop = loop->next) {
        HALFEDGE_s* const first = loop->halfedge;
        HALFEDGE_s* h = first;
        int steps = 0;
        while (h != nullptr && steps++ < walk_cap) {
            if (!visit(h)) return false;
            h = h->forward;
            if (h == first) break;
        }
    }
    return true;
}

int surface_rank(node* surface)
{
    if (surface == nullptr) return 0;
    switch (DS_node_type(surface)) {
    case PLANE_nt: return 1;
    case CYLINDER_nt: return 2;
    case CONE_nt: return 3;
    case SPHERE_nt: return 4;
    case TORUS_nt: return 5;
    case SWEPT_SURF_nt: return 6;
    case SPUN_SURF_nt: return 7;
    case B_SURFACE_nt: return 19;
    case BLENDED_EDGE_nt: return 22;
    case PE_SURF_nt: return 23;
    case OFFSET_SURF_nt: {
        static thread_local int depth = 0;
        if (depth > 64) return 10;  // a chain of offsets deeper than any sound model
        ++depth;
        const int rank = surface_rank(reinterpret_cast<OFFSET_SURF_s*>(surface)->surface) + 10;
        --depth;
        return rank;
    }
    default: return 0;
    }
}

// The box of a halfedge on its face's surface (kind 1); false when none.
bool halfedge_parameter_box(interval* u, interval* v, HALFEDGE_s* h)
{
    return QTP_parameter_box(u, v, reinterpret_cast<node*>(h), 1, nullptr) == 1;
}

// Grid values strictly inside (lo, hi) in the direction of travel: their
// indices into g go to `out` (room for n), their count is the answer.
int grid_values_inside(int* out, const double* g, int n, double lo, double hi, double period, bool upwards)
{
    if (n <= 0) return 0;
    const double eps = RES_angular();
    const bool periodic = !is_null(period);
    if (periodic) {
        if (lo >= g[n - 1] - eps) {
            lo -= period;
            hi -= period;
        }
        if (hi < g[0] - eps) {
            lo += period;
            hi += period;
        }
    }
    int first = -1;
    for (int i = 0; i < n; ++i)
        if (g[i] > lo + eps) {
            first = i;
            break;
        }
    if (first < 0) first = periodic ? 0 : n - 1;
    int j = -1;
    bool wrapped = false;
    for (int i = first; i < n; ++i)
        if (g[i] >= hi - eps) {
            j = i;
            break;
        }
    if (j < 0) {
        if (!periodic) {
            j = n - 1;
        } else {
            // The range runs on past the period's end: across the wrap it
            // ends at the first value at or beyond hi - period, which is at
            // latest `first` itself (the range is at most one period long).
            wrapped = true;
            j = first;
            for (int i = 0; i < first; ++i)
                if (g[i] >= hi - period - eps) {
                    j = i;
                    break;
                }
        }
    }
    int count = j - first + (wrapped ? n : 0);
    if (count < 0) count = 0;
    if (count > n) count = n;
    int start = upwards ? first : j - 1;
    if (!upwards && start < 0) start += n;
    for (int k = 0; k < count; ++k) {
        const int i = upwards ? start + k : start - k;
        out[k] = ((i % n) + n) % n;
    }
    return count;
}

// A knot after `after` at the evaluated surface point (permanent), with
// the fin's evaluation filled from the point and its first derivatives.
fct_knot* knot_at_surface_point(fct_thread* thread, fct_knot* after, int fin, const svec& point,
                                const vector derivs[3])
{
    fct_knot* knot = FCT_create_knot(thread, after);
    FCT_set_knot(knot, point.pvec, NULL_DOUBLE, NULL_DOUBLE);
    fct_fvec& f = knot->evals[fin].fvec;
    f.pvec = point.pvec;
    f.u = point.u;
    f.v = point.v;
    f.u_scale = f.v_scale = NULL_DOUBLE;
    f.Pu = derivs[1];
    f.Pv = derivs[2];
    f.singular = FCT_singular_letter(&point);
    f.normal = null_vector;
    const FCT_control* control = FCT_run_data()->control;
    if (control != nullptr && control->want_normals && f.singular == 'X') {
        const vector n = cross(f.Pu, f.Pv);
        const double length = std::sqrt(dot(n, n));
        if (length > 0) f.normal = {n.x / length, n.y / length, n.z / length};
    }
    f.derivs = nullptr;
    knot->permanent = true;
    return knot;
}

// Evaluates the surface at the constant parameter and the varying value.
bool evaluate_on_line(svec* point, vector derivs[3], node* surface, bool constant_u, double constant, double value)
{
    const double u = constant_u ? constant : value;
    const double v = constant_u ? value : constant;
    return QSU_svec_at_parms(point, derivs, 1, 1, u, v, surface, true, false) == 0;
}

// The thread of the halfedge's edge, its fin of the halfedge (in `fin`) set
// to run along the grid line of constant u (or v) of the net; null when the
// thread has no fin of the halfedge.
fct_thread* grid_line_thread(int* fin, HALFEDGE_s* h, fct_net* net, bool constant_u)
{
    fct_thread* thread = FCT_make_edge_thread(reinterpret_cast<node*>(h->edge));
    *fin = fin_of(thread, h);
    if (*fin < 0) return nullptr;
    thread->fins[*fin].const_parm = constant_u ? FCT_first_parm : FCT_second_parm;
    thread->fins[*fin].net = net;
    return thread;
}

// The thread of the halfedge's edge along a grid line of a rectangle net.
bool build_rectangle_thread(HALFEDGE_s* h, fct_net* net, bool constant_u, double constant, char box_sense,
                            interval range)
{
    const auto* grid = static_cast<const rectangle_grid*>(net->rectangle_data);
    if (grid == nullptr) return false;
    EDGE_s* const edge = h->edge;
    int fin = -1;
    fct_thread* const thread = grid_line_thread(&fin, h, net, constant_u);
    if (thread == nullptr) return false;
    const double* values = constant_u ? grid->v_values : grid->u_values;
    const int count = constant_u ? grid->v_count : grid->u_count;
    const double deviation = constant_u ? grid->v_deviation : grid->u_deviation;
    const double period = constant_u ? net->v_period : net->u_period;
    thread->max_ctol = deviation;

    HALFEDGE_s* const first = edge->halfedge;
    VERTEX_s* const vs = first != nullptr && first->other != nullptr ? first->other->vertex : nullptr;
    VERTEX_s* const ve = first != nullptr ? first->vertex : nullptr;
    const double twice = 2.0 * RES_linear();
    const double ts = vs == nullptr || is_null(vs->tolerance) ? twice : vs->tolerance;
    const double te = ve == nullptr || is_null(ve->tolerance) ? twice : ve->tolerance;
    const double tk = is_null(edge->tolerance) ? twice : edge->tolerance;

    const bool upwards = (h->sense == '+') == (box_sense == '+');
    const double from = upwards ? range.low : range.high;
    const double to = upwards ? range.high : range.low;
    node* const surface = net->surface;
    svec start{}, end{}, point{};
    vector ds[3], de[3], dp[3];
    if (!evaluate_on_line(&start, ds, surface, constant_u, constant, from)) return false;
    if (!evaluate_on_line(&end, de, surface, constant_u, constant, to)) return false;
    if (vs != ve && !farther_than(end.pvec, start.pvec, RES_linear())) return false;
    fct_knot* last = knot_at_surface_point(thread, nullptr, fin, start, ds);
    last->ctol = deviation;
    int* indices = count > 0 ? static_cast<int*>(DS_alloc(static_cast<int>(sizeof(int)) * count, 2, nullptr)) : nullptr;
    const int inside = grid_values_inside(indices, values, count, range.low, range.high, period, upwards);
    bool ok = true;
    for (int k = 0; k < inside && ok; ++k) {
        if (!evaluate_on_line(&point, dp, surface, constant_u, constant, values[indices[k]])) {
            ok = false;
            break;
        }
        if (farther_than(point.pvec, start.pvec, ts) && farther_than(point.pvec, last->evals[fin].fvec.pvec, tk) &&
            farther_than(point.pvec, end.pvec, te)) {
            last = knot_at_surface_point(thread, last, fin, point, dp);
            last->ctol = deviation;
        }
    }
    if (indices != nullptr) DS_free(indices);
    if (!ok) return false;
    last = knot_at_surface_point(thread, last, fin, end, de);
    last->ctol = deviation;
    return true;
}

// The chord tolerance of the chord from p (unit tangent a) to q (unit
// tangent b): the larger of the chord's distances from the two tangent
// lines.
double chord_tolerance(const vector& p, const vector& a, const vector& q, const vector& b)
{
    const vector c = q - p;
    const vector off_a = c - dot(c, a) * a;
    const vector off_b = c - dot(c, b) * b;
    return std::fmax(std::sqrt(dot(off_a, off_a)), std::sqrt(dot(off_b, off_b)));
}

// The unit tangent of the line at an evaluated point: the derivative in
// the varying parameter.
vector line_tangent(const vector derivs[3], bool constant_u)
{
    return MAT_normalise_scaled(constant_u ? derivs[2] : derivs[1]);
}

// The thread of the halfedge's edge along a grid line of a cell net: a knot
// at each grid value inside the range whose point is clear of the last
// knot, each knot's chord tolerance that of its chord to the next.
bool build_cell_thread(HALFEDGE_s* h, fct_net* net, bool constant_u, double constant, char box_sense,
                       interval range)
{
    const auto* grid = static_cast<const cell_net_data*>(net->su_data);
    if (grid == nullptr || grid->start == nullptr) return false;
    EDGE_s* const edge = h->edge;
    int fin = -1;
    fct_thread* const thread = grid_line_thread(&fin, h, net, constant_u);
    if (thread == nullptr) return false;
    const double t = is_null(edge->tolerance) ? RES_linear() : edge->tolerance;

    // The grid values along the line: v of the nodes up the second
    // direction for constant u, u of the nodes along the first for
    // constant v, one more than the cells.
    const int cells = constant_u ? grid->n_second : grid->n_first;
    if (cells < 1) return false;
    auto* values = static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * (cells + 1), 2, nullptr));
    int count = 0;
    for (const cell_node* c = grid->start; c != nullptr && count <= cells;
         c = constant_u ? c->next_second : c->next_first)
        values[count++] = constant_u ? c->v : c->u;
    auto* indices = static_cast<int*>(DS_alloc(static_cast<int>(sizeof(int)) * (cells + 1), 2, nullptr));
    const bool upwards = (h->sense == '+') == (box_sense == '+');
    const double period = constant_u ? net->v_period : net->u_period;
    const int inside = grid_values_inside(indices, values, count, range.low, range.high, period, upwards);

    node* const surface = net->surface;
    svec point{};
    vector derivs[3];
    bool ok = evaluate_on_line(&point, derivs, surface, constant_u, constant, upwards ? range.low : range.high);
    fct_knot* last = ok ? knot_at_surface_point(thread, nullptr, fin, point, derivs) : nullptr;
    vector last_point = point.pvec;
    vector last_tangent = ok ? line_tangent(derivs, constant_u) : null_vector;
    const auto extend = [&]() {
        if (!farther_than(point.pvec, last_point, t)) return;
        const vector tangent = line_tangent(derivs, constant_u);
        last->ctol = chord_tolerance(last_point, last_tangent, point.pvec, tangent);
        last = knot_at_surface_point(thread, last, fin, point, derivs);
        last_point = point.pvec;
        last_tangent = tangent;
    };
    for (int k = 0; k < inside && ok; ++k) {
        ok = evaluate_on_line(&point, derivs, surface, constant_u, constant, values[indices[k]]);
        if (ok) extend();
    }
    if (ok) ok = evaluate_on_line(&point, derivs, surface, constant_u, constant, upwards ? range.high : range.low);
    if (ok) {
        extend();
        if (last->prev != nullptr) last->ctol = last->prev->ctol;
    }
    DS_free(indices);
    DS_free(values);
    return ok;
}

// Tries the grid-line route on one fin; true when the thread was built.
bool try_grid_line_thread(HALFEDGE_s* h, HALFEDGE_s* fin_halfedge)
{
    FACE_s* const face = face_of(fin_halfedge);
    if (face == nullptr) return false;
    fct_net* net = net_of_face(face);
    if (net != nullptr && net->su_type == FCT_net_su_simple) return false;
    const FCT_run* run = FCT_run_data();
    if (run->face_list != nullptr) {
        const node* wanted = reinterpret_cast<node*>(face);
        if (LIS_index_of_entry(run->face_list, 1, &wanted) == NULL_INT) return false;
    }
    double constant = NULL_DOUBLE;
    unsigned char constant_u = 1;
    char sense = '?';
    interval range = null_interval;
    if (QTP_halfedge_pbox(&constant, &constant_u, &sense, &range, fin_halfedge) != 1) return false;
    if (interval_is_null(range)) return false;
    if (!FCT_edge_coarse_for_surface(reinterpret_cast<node*>(face), reinterpret_cast<node*>(h->edge))) return false;
    if (net == nullptr) {
        if (!FCT__make_face_net(reinterpret_cast<node*>(face), null_interval, null_interval, false)) return false;
        net = net_of_face(face);
        if (net == nullptr) return false;
    }
    if (net->su_type == FCT_net_su_simple || net->su_type == FCT_net_su_tree || net->su_type == FCT_net_su_unset)
        return false;
    const bool cells = net->su_type == FCT_net_su_cells;
    if (cells && (net->su_data == nullptr || static_cast<const cell_net_data*>(net->su_data)->start == nullptr))
        return false;
    EDGE_s* const edge = h->edge;
    if (!is_null(edge->tolerance) && fin_halfedge->forward == fin_halfedge) {
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, net->surface);
        const interval natural = constant_u ? space.v : space.u;
        if (!interval_is_null(natural)) range.high = range.low + (natural.high - natural.low);
    }
    if (cells ? build_cell_thread(fin_halfedge, net, constant_u, constant, sense, range)
              : build_rectangle_thread(fin_halfedge, net, constant_u, constant, sense, range))
        return true;
    FCT_free_thread(thread_of(h));
    return false;
}

}  // namespace

bool FCT__he_needs_thread(node* halfedge)
{
    HALFEDGE_s* const given = as_halfedge(halfedge);
    EDGE_s* const edge = given->edge;
    if (edge == nullptr) return false;
    if (given->loop != nullptr && DS_find_ephemeral(given->loop, FCT_ignore_loop) != nullptr) return false;
    if (DS_find_ephemeral(edge, FCT_thread_eph) != nullptr) return true;
    HALFEDGE_s* const h = edge->halfedge;
    HALFEDGE_s* const o = h != nullptr ? h->other : nullptr;
    if (h == nullptr || o == nullptr || h == o || o->other != h || h->loop == nullptr || o->loop == nullptr)
        return true;
    FACE_s* const face = face_of(given);
    bool same_face = false;
    int steps = 0;
    for (HALFEDGE_s* x = given->other; x != nullptr && x != given && steps++ < walk_cap; x = x->other)
        if (face_of(x) == face) {
            same_face = true;
            break;
        }
    if (!same_face) return true;
    if (is_null(edge->tolerance)) return false;
    interval hu, hv, ou, ov;
    if (!halfedge_parameter_box(&hu, &hv, given) || !halfedge_parameter_box(&ou, &ov, given->other)) return false;
    interval iu = hu, iv = hv;
    if (MAT_uvbox_intersect(iu, iv, hu, hv, ou, ov)) return false;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, face->surface);
    const auto apart = [](interval a, interval b, interval natural) {
        const double d = a.low >= b.low ? a.low - b.high : b.low - a.high;
        return d > 0.5 * (natural.high - natural.low);
    };
    const bool u_apart = space.u_start == QSU_bounded && space.u_end == QSU_bounded && apart(hu, ou, space.u);
    const bool v_apart = space.v_start == QSU_bounded && space.v_end == QSU_bounded && apart(hv, ov, space.v);
    if (u_apart || v_apart) {
        ERR_report("FCT", label, "FCT__he_needs_thread", ERR_warning, 0, "Making thread for approximate wire edge");
        return true;
    }
    return false;
}

bool FCT__make_halfedge_thread(node* halfedge)
{
    HALFEDGE_s* const h = as_halfedge(halfedge);
    if (!FCT__he_needs_thread(halfedge) || thread_of(h) != nullptr) return true;
    EDGE_s* const edge = h->edge;
    if (FCT_run_data()->const_parm_threads) {
        // The fins of the edge in ring order; exact edges by surface rank,
        // highest first (a later fin of equal rank goes first).
        HALFEDGE_s* local[6];
        HALFEDGE_s** fins = local;
        int n = 0;
        HALFEDGE_s* const first = edge->halfedge;
        int total = 0;
        int steps = 0;
        for (HALFEDGE_s* x = first; x != nullptr && steps++ < walk_cap;) {
            if (x->loop != nullptr) ++total;
            x = x->other;
            if (x == first) break;
        }
        if (total > 6) fins = static_cast<HALFEDGE_s**>(DS_alloc(static_cast<int>(sizeof(HALFEDGE_s*)) * total, 2, nullptr));
        steps = 0;
        for (HALFEDGE_s* x = first; x != nullptr && n < total && steps++ < walk_cap;) {
            if (x->loop != nullptr) fins[n++] = x;
            x = x->other;
            if (x == first) break;
        }
        if (is_null(edge->tolerance)) {
            for (int gap = n / 2; gap > 0; gap /= 2)
                for (int i = gap; i < n; ++i)
                    for (int j = i - gap; j >= 0; j -= gap) {
                        if (surface_rank(face_of(fins[j + gap])->surface) < surface_rank(face_of(fins[j])->surface))
                            break;
                        HALFEDGE_s* const swap = fins[j];
                        fins[j] = fins[j + gap];
                        fins[j + gap] = swap;
                    }
        } else if (n > 1) {
            n = 1;
        }
        bool built = false;
        for (int i = 0; i < n && !built; ++i) built = try_grid_line_thread(h, fins[i]);
        if (fins != local) DS_free(fins);
        if (built) return true;
    }
    if (FCT__march_strand_add_knots(nullptr, nullptr, halfedge) != 0) {
        FCT_free_thread(thread_of(h));
        return false;
    }
    return true;
}

bool FCT__make_face_threads(node* face)
{
    return each_face_halfedge(reinterpret_cast<FACE_s*>(face),
                              [](HALFEDGE_s* h) { return FCT__make_halfedge_thread(reinterpret_cast<node*>(h)); });
}

bool FCT__associate_face_threads(node* face)
{
    auto* f = reinterpret_cast<FACE_s*>(face);
    fct_net* const net = net_of_face(f);
    if (net == nullptr) return false;
    const bool complete = each_face_halfedge(f, [](HALFEDGE_s* h) {
        return !FCT__he_needs_thread(reinterpret_cast<node*>(h)) || thread_of(h) != nullptr;
    });
    if (!complete) return false;
    int count = 0, direction = 0;
    svec* degenerate = QSU_surface_degeneracies(&count, &direction, f->surface);
    if (count > 0 && degenerate != nullptr)
        each_face_thread(f, [&](HALFEDGE_s* h, fct_thread* t, int) {
            FCT__include_singularities(t, count, degenerate, reinterpret_cast<node*>(h));
        });
    if (degenerate != nullptr) DS_free(degenerate);
    each_face_thread(f, [&](HALFEDGE_s*, fct_thread* t, int fin) { t->fins[fin].net = net; });
    return true;
}

void FCT__dissociate_face_threads(node* face)
{
    each_face_thread(reinterpret_cast<FACE_s*>(face), [](HALFEDGE_s*, fct_thread* t, int fin) {
        t->fins[fin].net = nullptr;
        int steps = 0;
        for (fct_knot* k = t->first_knot; k != nullptr && steps++ <= t->n_knots; k = k->next)
            FCT_reset_knot_location(k, fin);
    });
}

bool FCT__visit_face_strands(node* face)
{
    bool ok = true;
    each_face_thread(reinterpret_cast<FACE_s*>(face), [&](HALFEDGE_s* h, fct_thread* t, int) {
        if (t->first_knot == nullptr) return;
        if (FCT__visit_strand_on_surface(t->first_knot, t->last_knot, reinterpret_cast<node*>(h), t) != 0) ok = false;
    });
    return ok;
}

namespace {

// End matching: the strand's start and end knots take the evaluations of
// the touching end knots of the neighbouring strands round the loop.
void match_strand_ends(FACE_s* face)
{
    const double twice = 2.0 * RES_linear();
    for (int pass = 1; pass <= 2; ++pass)
        each_face_thread(face, [&](HALFEDGE_s* h, fct_thread* t, int fin) {
            if (t->first_knot == nullptr) return;
            if (pass == 1) {
                EDGE_s* const edge = h->edge;
                HALFEDGE_s* const first = edge->halfedge;
                VERTEX_s* const vs = first != nullptr && first->other != nullptr ? first->other->vertex : nullptr;
                VERTEX_s* const ve = first != nullptr ? first->vertex : nullptr;
                const bool tolerant = !is_null(edge->tolerance) || (vs != nullptr && !is_null(vs->tolerance)) ||
                                      (ve != nullptr && !is_null(ve->tolerance));
                if (tolerant) {
                    FCT_run_data()->tolerant_topology = true;
                } else if (t->n_knots != 2 || !closer_than(t->first_knot->evals[fin].fvec.pvec,
                                                            t->last_knot->evals[fin].fvec.pvec, twice)) {
                    // Only a two-knot thread whose ends lie strictly within
                    // twice the resolution is matched in the first pass.
                    return;
                }
            }
            const bool same = t->fins[fin].same_sense;
            fct_knot* const start = same ? t->first_knot : t->last_knot;
            fct_knot* const end = same ? t->last_knot : t->first_knot;
            fct_knot* before = nullptr;
            fct_knot* after = nullptr;
            int before_fin = -1, after_fin = -1;
            const bool back = FCT__adjacent_end_knot_backward(&before, &before_fin, reinterpret_cast<node*>(h), t);
            const bool ahead = FCT__adjacent_end_knot_forward(&after, &after_fin, reinterpret_cast<node*>(h), t);
            if (!back || !ahead || before == nullptr || after == nullptr) return;
            start->evals[fin].fvec = before->evals[before_fin].fvec;
            end->evals[fin].fvec = after->evals[after_fin].fvec;
        });
}

void make_face_knots_permanent(FACE_s* face)
{
    const auto all_permanent = [](fct_thread* t) {
        if (t == nullptr) return;
        int steps = 0;
        for (fct_knot* k = t->first_knot; k != nullptr && steps++ <= t->n_knots; k = k->next) k->permanent = true;
    };
    each_face_thread(face, [&](HALFEDGE_s*, fct_thread* t, int) {
        all_permanent(t);
        all_permanent(t->forward_spike);
        all_permanent(t->backward_spike);
    });
}

// Repeats the pair refinement while it changes something, at most
// `FCT_max_refine_passes` times; reaching the cap counts as a failure.
bool refine_until_settled(FACE_s* face, bool deletions)
{
    for (int pass = 0; pass < FCT_max_refine_passes; ++pass) {
        bool changed = false;
        if (!FCT__refine_face_threads(&changed, reinterpret_cast<node*>(face), deletions))
            return false;
        if (!changed) return true;
    }
    return false;
}

}  // namespace

void FCT__check_and_refine_threads(node* face, bool first_pass)
{
    auto* f = reinterpret_cast<FACE_s*>(face);
    fct_net* const net = net_of_face(f);
    match_strand_ends(f);
    if (net == nullptr) return;
    if (f->loop == nullptr || !net->refine_threads) {
        net->refined = true;
        return;
    }
    bool ok = true;
    if (first_pass) {
        bool changed = false;
        ok = FCT__refine_backward_loops(&changed, face) && FCT__refine_threads_for_curve_trim(&changed, face) &&
             FCT__refine_missing_loops(&changed, face);
    }
    if (ok) ok = refine_until_settled(f, first_pass);
    for (int attempt = 1; !ok; ++attempt) {
        if (attempt > 3) break;
        FCT__delete_temporary_knots(face, false);
        bool changed = false;
        if (!FCT__make_spikes(&changed, face) || !changed) break;
        ERR_report("FCT", label, "FCT__check_and_refine_threads", ERR_warning, 0, "Spike refining succeeded");
        ok = refine_until_settled(f, false);
    }
    make_face_knots_permanent(f);
    if (!ok)
        ERR_report("FCT", label, "FCT__check_and_refine_threads", ERR_mild_internal, 0,
                   "Thread refining failed for face $=node", face);
    net->refined = ok;
}

bool FCT__delete_temporary_knots(node* face, bool located_only)
{
    each_face_thread(reinterpret_cast<FACE_s*>(face), [&](HALFEDGE_s*, fct_thread* t, int fin) {
        int steps = 0;
        for (fct_knot* k = t->first_knot; k != nullptr && k != t->last_knot && steps++ <= t->n_knots + 1;) {
            fct_knot* const next = k->next;
            if (!k->permanent && (!located_only || k->evals[fin].what != nullptr)) FCT_delete_knot(k);
            k = next;
        }
    });
    return true;
}

namespace {

// Whether a fin of the thread lies on a face that still carries a net.
bool needed_by_a_net(const fct_thread* t)
{
    for (int i = 0; i < t->fin_count; ++i)
        if (net_of_face(face_of(as_halfedge(t->fins[i].halfedge))) != nullptr) return true;
    return false;
}

// Whether the spike at the vertex may go with the face being freed.
bool spike_collectable(fct_thread* spike, VERTEX_s* vertex, FACE_s* face)
{
    if (spike == nullptr || needed_by_a_net(spike)) return false;
    if (vertex == nullptr) return true;
    int steps = 0;
    HALFEDGE_s* const first = vertex->halfedge;
    for (HALFEDGE_s* x = first; x != nullptr && steps++ < walk_cap;) {
        fct_thread* const t = thread_of(x);
        if (t != nullptr && !(t->forward_spike == spike && t->backward_spike == spike)) {
            bool on_face = false;
            int ring = 0;
            for (HALFEDGE_s* y = x->edge->halfedge; y != nullptr && ring++ < walk_cap;) {
                if (face_of(y) == face) on_face = true;
                y = y->other;
                if (y == x->edge->halfedge) break;
            }
            if (!on_face) return false;
        }
        x = x->next_at_vx;
        if (x == first) break;
    }
    return true;
}

}  // namespace

void FCT__free_face_threads(node* face)
{
    auto* f = reinterpret_cast<FACE_s*>(face);
    LIST_s* spikes = nullptr;
    each_face_halfedge(f, [&](HALFEDGE_s* h) {
        fct_thread* const t = thread_of(h);
        if (t == nullptr) return true;
        for (int i = 0; i < t->fin_count; ++i)
            if (net_of_face(face_of(as_halfedge(t->fins[i].halfedge))) != nullptr) return true;
        HALFEDGE_s* const first = h->edge->halfedge;
        VERTEX_s* const head = first != nullptr ? first->vertex : nullptr;
        VERTEX_s* const tail = first != nullptr && first->other != nullptr ? first->other->vertex : nullptr;
        const std::pair<fct_thread*, VERTEX_s*> ends[2] = {{t->forward_spike, head}, {t->backward_spike, tail}};
        for (const auto& [spike, vertex] : ends) {
            if (!spike_collectable(spike, vertex, f)) continue;
            if (spikes == nullptr) spikes = LIS_create(4, 0);
            LIS_append_pointer(spikes, spike);
        }
        FCT_free_thread(t);
        return true;
    });
    if (spikes == nullptr) return;
    LIS_contains_duplicates(spikes, 2);
    const int n = spikes->list_length;
    for (int i = 1; i <= n; ++i) {
        fct_thread* spike = nullptr;
        LIS_read_entries(&spike, spikes, i, 1);
        FCT_free_thread(spike);
    }
    LIS_free(spikes);
}

int FCT__threads_of_halfedge(const HALFEDGE_s* h, fct_thread* out[3], int fins[3], bool reversed)
{
    fct_thread* const own = thread_of(const_cast<HALFEDGE_s*>(h));
    if (own == nullptr) return 0;
    const bool plus = h->sense == '+';
    fct_thread* start_spike = plus ? own->backward_spike : own->forward_spike;
    fct_thread* end_spike = plus ? own->forward_spike : own->backward_spike;
    if (reversed) std::swap(start_spike, end_spike);
    fct_thread* const candidates[3] = {start_spike, own->type == FCT_thread_null ? nullptr : own, end_spike};
    int n = 0;
    for (fct_thread* t : candidates) {
        if (t == nullptr) continue;
        const int f = fin_of(t, h);
        if (f < 0) continue;
        out[n] = t;
        fins[n] = f;
        ++n;
    }
    return n;
}
