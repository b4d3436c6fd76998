// SP-curve charts, isoparameter SP lines, the extension of straight SP lines
// to a parameter box and the joining of two SP-curve pieces on one surface.
//
// A chart is a run of points of the SP-curve with tangents and surface
// parameters, dense enough that every chord stays within 0.4 radians of the
// curve's tangents at its ends and middle; `chordal_error` is the largest
// distance of the curve from a chord found while building it.
//
// Invariants:
// - A chart is attached once, under lock 7 while kernel threads run, the
//   SP-curve logged first; a temporary chart lives in its curve's frame.
// - The working list of chart points lives between two temporary marks and
//   is cleared as a whole, also when a build unwinds.
// - The calling thread's `RES_linear` is the session value while a chart is
//   built or two pieces are joined, and is put back on every way out.
// - A list node is evaluated when its point is not null; a node whose
//   evaluation failed keeps its parameter and is evaluated again when the
//   walk reaches it.
// - The list never holds more than its limit plus one nodes: once the count
//   passes the limit the remaining segments are kept as they are, each
//   measured into `chordal_error`.
// - An extended SP-curve has no chart, null scales and unknown flags.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/base/pth.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Lock 7 ("CNS_sp_curve" in the lock table) guards the attachment of charts.
constexpr int sp_curve_lock = 7;

// Chords turning this far (radians) from a tangent are split; the chart
// records it as its angular error.
constexpr double chart_angle = 0.4;

// The starting point limit of a chart, its largest value before a growth,
// the number of growths allowed and the step of a capped growth.
constexpr int first_limit = 200;
constexpr int limit_ceiling = 2000;
constexpr int growth_limit = 5;
constexpr int capped_growth = 200;

// One point of the working list: point, tangent (first derivative), surface
// parameters, curve parameter and the links.
struct chart_node {
    vector point;
    vector tangent;
    double u;
    double v;
    double t;
    chart_node* previous;
    chart_node* next;
};

bool evaluated(const chart_node* n) { return !vector_is_null(n->point); }

// Makes the node unevaluated at t: point, tangent and (u, v) null.
void reset(chart_node* n, double t)
{
    n->point = null_vector;
    n->tangent = null_vector;
    n->u = NULL_DOUBLE;
    n->v = NULL_DOUBLE;
    n->t = t;
}

// A new unevaluated, unlinked node at t in the current frame, whatever the
// work memory held.
chart_node* new_chart_node(double t)
{
    auto* n = static_cast<chart_node*>(DS_alloc(static_cast<int>(sizeof(chart_node)), 2, nullptr));
    if (n == nullptr) ERR_report("CNS", "CNS_SP_CURVE", "CNS_sp_chart_points", ERR_severe, 0, "no memory for chart");
    reset(n, t);
    n->previous = nullptr;
    n->next = nullptr;
    return n;
}

// Evaluates the SP-curve at t into the node: point, first derivative and
// (u, v). When either evaluation fails only t is stored and the answer is
// false.
bool CNS_sp_chart_point(chart_node* n, SP_CURVE_s* curve, double t)
{
    reset(n, t);
    cvec at{};
    vector derivatives[2];
    const int status = QCU_cvec_at_parm(&at, derivatives, 1, t, reinterpret_cast<node*>(curve));
    if (status != 0 && status != 2) return false;
    double u = NULL_DOUBLE, v = NULL_DOUBLE;
    if (!QCU_sp_curve_uv_at_parm(curve, t, &u, &v)) return false;
    n->point = derivatives[0];
    n->tangent = derivatives[1];
    n->u = u;
    n->v = v;
    return true;
}

// Evaluates the node when it is not yet; whether it is now.
bool ensure_evaluated(chart_node* n, SP_CURVE_s* curve)
{
    return evaluated(n) || CNS_sp_chart_point(n, curve, n->t);
}

double length_of(vector v) { return std::sqrt(dot(v, v)); }

// Whether the vector is zero within `tolerance` (tiny components taken as
// 0).
bool is_zero(vector v, double tolerance) { return length_of(MAT_snap_small_components(v)) <= tolerance; }

// The angle between two non-zero vectors, from the normalised dot product
// clamped to [-1, 1].
double angle_between(vector a, vector b)
{
    const double c = dot(a, b) / (length_of(a) * length_of(b));
    return std::acos(std::clamp(c, -1.0, 1.0));
}

// Whether two tangent lengths differ by more than half their sum.
bool lengths_differ(vector a, vector b)
{
    const double la = length_of(a), lb = length_of(b);
    return std::fabs(la - lb) / (la + lb) > 0.5;
}

// The chord error of the segment p to q with its mid point m: the largest
// distance of m from the chord line and of the half chords from the unit
// tangents at their ends. A chord within twice `RES_linear` measures the
// distance of m from p.
double chord_error(const chart_node* p, const chart_node* q, const chart_node* m)
{
    const vector c = q->point - p->point;
    const vector h1 = m->point - p->point;
    const vector h2 = q->point - m->point;
    const double L = RES_linear();
    if (is_zero(c, 2 * L)) return length_of(h1);
    const vector c_hat = MAT_normalise_scaled(c);
    double error = length_of(cross(h1, c_hat));
    auto widen = [&error, L](vector tangent, vector half) {
        if (vector_is_null(tangent) || is_zero(tangent, L)) return;
        error = std::max(error, length_of(cross(MAT_normalise_scaled(tangent), half)));
    };
    widen(p->tangent, h1);
    widen(q->tangent, h2);
    widen(m->tangent, h1);
    widen(m->tangent, h2);
    return error;
}

// Whether the segment from chart node p to chart node q must be split; the
// mid point is evaluated into `spare`. An accepted segment raises
// `chordal_error` to its chord error. One whose mid point does not evaluate
// is split; one with an end that does not evaluate has nothing to be
// measured by and is kept as it is (splitting it would only pile up points
// against the place where the curve stops evaluating).
bool CNS_sp_chart_segment_split(double* chordal_error, chart_node* spare, SP_CURVE_s* curve, const chart_node* p,
                                const chart_node* q)
{
    if (!evaluated(p) || !evaluated(q)) return false;
    const double L = RES_linear();
    const vector c = q->point - p->point;
    if (is_zero(c, 2 * L)) return false;
    const vector tp = p->tangent, tq = q->tangent;
    const bool tp_zero = is_zero(tp, L), tq_zero = is_zero(tq, L);
    if (!tp_zero) {
        const double at_p = angle_between(c, tp);
        if (at_p >= chart_angle) return true;
        if (!tq_zero) {
            if (at_p + angle_between(c, tq) >= chart_angle) return true;
            if (lengths_differ(tp, tq)) return true;
        }
    }
    if (!CNS_sp_chart_point(spare, curve, 0.5 * (p->t + q->t))) return true;
    const vector h1 = spare->point - p->point;
    const vector h2 = q->point - spare->point;
    const vector tm = spare->tangent;
    const bool tm_zero = is_zero(tm, L);
    bool acceptable = true;
    if (!is_zero(h1, L)) {
        acceptable = angle_between(h1, c) < chart_angle;
        if (acceptable && !tp_zero && !tm_zero)
            acceptable = angle_between(tp, tm) < chart_angle && !lengths_differ(tp, tm);
    }
    if (acceptable && !is_zero(h2, L)) {
        acceptable = angle_between(h2, c) < chart_angle;
        if (acceptable && !tq_zero && !tm_zero)
            acceptable = angle_between(tm, tq) < chart_angle && !lengths_differ(tm, tq);
    }
    if (!acceptable) return true;
    *chordal_error = std::max(*chordal_error, chord_error(p, q, spare));
    return false;
}

// The state of one chart build's point list.
struct chart_walk {
    SP_CURVE_s* curve;
    double t0;
    double t1;
    chart_node* first;
    chart_node* last;
    chart_node* spare;
    double chordal_error;
    int count = 2;
    int limit = first_limit;
    int growths = 0;
    int count_at_look = -1;
    chart_node* look_node = nullptr;
};

// The limit grows when the count has reached it (once per count), the
// limit is below its ceiling and growths remain, and the intervals since
// the last look are many and either evenly spaced or not tiny. Each look
// records the count and makes p the node of the next look.
void look_at_limit(chart_walk& w, chart_node* p)
{
    if (w.count != w.limit || w.count == w.count_at_look || w.limit >= limit_ceiling || w.growths >= growth_limit)
        return;
    int n = 0;
    double steps = 0.0, chords = 0.0;
    for (chart_node* a = w.look_node; a != p && a->next != nullptr; a = a->next) {
        if (!evaluated(a) || !evaluated(a->next)) continue;
        ++n;
        steps += a->next->t - a->t;
        chords += length_of(a->next->point - a->point);
    }
    const double covered = p->t - w.look_node->t;
    if (n > 10) {
        const double a = steps / n;
        double deviation = 0.0;
        for (chart_node* s = w.look_node; s != p && s->next != nullptr; s = s->next)
            if (evaluated(s) && evaluated(s->next)) deviation += std::fabs(s->next->t - s->t - a);
        const double d = deviation / n;
        const double c = chords / n;
        const double eps = RES_angular();
        const bool even = std::fabs(covered) > eps && std::fabs(a) > eps && std::fabs(d) > eps && a > d &&
                          (a - d) / a >= 0.95;
        const bool grows = even || c >= 20 * RES_session_linear();
        if (grows && std::fabs(covered) > 0.0) {
            const double rest = (w.t1 - w.t0 - covered) / covered;
            int growth = capped_growth;
            if (rest < 500) growth = static_cast<int>(n * rest + 10);
            if (w.limit + growth > limit_ceiling) growth = capped_growth;
            w.limit += growth;
            ++w.growths;
        }
    }
    w.count_at_look = w.count;
    w.look_node = p;
}

// Links n between p and p's next.
void insert_after(chart_node* p, chart_node* n)
{
    n->previous = p;
    n->next = p->next;
    p->next->previous = n;
    p->next = n;
}

// Segments from p to nodes beyond its next that need no split make the
// nodes between them redundant: they are freed and p linked to the node
// before the first end r that must be split (the last node is never
// tested).
void drop_redundant_after(chart_walk& w, chart_node* p)
{
    chart_node* r = p->next->next;
    while (r != w.last) {
        if (!ensure_evaluated(r, w.curve) ||
            CNS_sp_chart_segment_split(&w.chordal_error, w.spare, w.curve, p, r))
            break;
        r = r->next;
    }
    chart_node* keep = r->previous;
    for (chart_node* n = p->next; n != keep;) {
        chart_node* next = n->next;
        DS_free(n);
        --w.count;
        n = next;
    }
    p->next = keep;
    keep->previous = p;
}

// The linked list of chart points between t0 and t1; `count` receives
// their number and `chordal_error` the largest chord error found.
chart_node* CNS_sp_chart_points(double* chordal_error, int* count, SP_CURVE_s* curve, double t0, double t1,
                                bool split_first, bool closed)
{
    chart_walk w{curve, t0, t1, new_chart_node(t0), new_chart_node(t1), new_chart_node(t0), RES_linear()};
    w.look_node = w.first;
    w.first->next = w.last;
    w.last->previous = w.first;
    ensure_evaluated(w.first, curve);
    ensure_evaluated(w.last, curve);
    for (chart_node* p = w.first; p != w.last; p = p->next) {
        chart_node* q = p->next;
        ensure_evaluated(p, curve);
        ensure_evaluated(q, curve);
        bool inserted = false;
        for (;;) {
            look_at_limit(w, p);
            if (w.count > w.limit) {
                // Kept as it is, but its distance from the curve counts.
                if (evaluated(p) && evaluated(q) && CNS_sp_chart_point(w.spare, curve, 0.5 * (p->t + q->t)))
                    w.chordal_error = std::max(w.chordal_error, chord_error(p, q, w.spare));
                break;
            }
            const bool forced = w.count == 2 && (closed || split_first);
            // The spare holds the mid point only when the split test
            // evaluated it; otherwise it goes in unevaluated.
            reset(w.spare, 0.5 * (p->t + q->t));
            if (forced || CNS_sp_chart_segment_split(&w.chordal_error, w.spare, curve, p, q)) {
                chart_node* m = w.spare;
                insert_after(p, m);
                ++w.count;
                w.spare = new_chart_node(m->t);
                q = m;
                ensure_evaluated(q, curve);
                inserted = true;
                continue;
            }
            if (!inserted && q != w.last && q->next != w.last) drop_redundant_after(w, p);
            break;
        }
    }
    *chordal_error = w.chordal_error;
    *count = w.count;
    return w.first;
}

// Copies the list into the chart's hvecs (the second surface's parameters
// null).
void CNS_sp_chart_fill(const chart_node* list, SP_CHART_s* chart)
{
    hvec* h = GDS_hvecs(chart->hvec);
    int i = 0;
    const int room = DS_variable_length(chart);
    for (const chart_node* n = list; n != nullptr && i < room; n = n->next, ++i) {
        h[i].pvec = n->point;
        h[i].u[0] = n->u;
        h[i].v[0] = n->v;
        h[i].u[1] = NULL_DOUBLE;
        h[i].v[1] = NULL_DOUBLE;
        h[i].tangent = n->tangent;
        h[i].t = n->t;
    }
}

// Clears the temporary memory between the mark taken at construction and
// the one `close` takes (or to the end of the chain when the build unwound
// before it) when the scope ends.
class list_memory_scope {
public:
    list_memory_scope() : first_(DS_temp_mark()) {}
    ~list_memory_scope()
    {
        if (first_ == nullptr) return;
        if (last_ != nullptr) DS_temp_clear_between(first_, last_, 1, nullptr, 0);
        else DS_temp_clear(first_);
    }
    void close() { last_ = DS_temp_mark(); }
    list_memory_scope(const list_memory_scope&) = delete;
    list_memory_scope& operator=(const list_memory_scope&) = delete;

private:
    node* first_;
    node* last_ = nullptr;
};

bool is_elementary_surface(const node* surface)
{
    const int type = DS_node_type(surface);
    return type >= PLANE_nt && type <= TORUS_nt;
}

}  // namespace

// ---------------------------------------------------------------------------
// Charts
// ---------------------------------------------------------------------------

SP_CHART_s* CNS_sp_build_chart(SP_CURVE_s* curve)
{
    const B_CURVE_s* b = curve->b_curve;
    const bool split_first =
        b != nullptr && b->nurbs != nullptr && b->nurbs->n_vertices > 50 && !is_elementary_surface(curve->surface);
    RES_linear_scope resolution(RES_session_linear());
    if (!resolution.accepted()) return nullptr;
    interval range{};
    QCU_sp_curve_interval(&range, curve);
    const bool closed = QCU_sp_curve_is_closed(curve);
    SP_CHART_s* chart = nullptr;
    {
        list_memory_scope memory;
        double chordal_error = 0.0;
        int count = 0;
        const chart_node* list =
            CNS_sp_chart_points(&chordal_error, &count, curve, range.low, range.high, split_first, closed);
        memory.close();
        const int permanence = DS_node_permanence(curve) == DS_permanent ? DS_permanent : DS_temporary;
        chart = reinterpret_cast<SP_CHART_s*>(DS_alloc_node(SP_CHART_nt, count, permanence, nullptr));
        if (chart == nullptr) return nullptr;
        chart->chart_count = count;
        chart->chordal_error = chordal_error;
        chart->angular_error = chart_angle;
        CNS_sp_chart_fill(list, chart);
    }
    return chart;
}

void CNS_sp_ensure_chart(SP_CURVE_s* curve)
{
    if (curve->chart != nullptr) return;
    PTH_lock_scope lock(sp_curve_lock, "CNS", "CNS_sp_ensure_chart");
    if (curve->chart != nullptr) return;
    SP_CHART_s* chart = CNS_sp_build_chart(curve);
    if (chart == nullptr) return;
    DS_log_if_old(reinterpret_cast<node*>(curve));
    curve->chart = chart;
    if (DS_node_permanence(chart) == DS_temporary) DS_reincarnate(chart, 2, reinterpret_cast<node*>(curve));
}

// ---------------------------------------------------------------------------
// Isoparameter lines
// ---------------------------------------------------------------------------

node* CNS_sp_curve_uv_line(node* surface, double c, double t0, double t1, bool constant_u, int permanence)
{
    const double vertices[4] = {constant_u ? c : t0, constant_u ? t0 : c, constant_u ? c : t1, constant_u ? t1 : c};
    const double knots[2] = {t0, t1};
    const int multiplicities[2] = {2, 2};
    B_CURVE_s* line = GDS_create_b_curve(2, 1, 2, vertices, 2, knots, multiplicities, false, false, false, permanence);
    return reinterpret_cast<node*>(GDS_create_sp_curve(line, surface, permanence));
}

// ---------------------------------------------------------------------------
// Extension of straight SP-curves
// ---------------------------------------------------------------------------

namespace {

// The box completed from the surface's natural ranges where a side is null.
uvbox completed_from_natural_ranges(uvbox target, node* surface)
{
    QSU_p_space_class space{};
    space.u = null_interval;
    space.v = null_interval;
    QSU_classify_p_space(&space, surface);
    auto complete = [](double& side, double natural) {
        if (side == NULL_DOUBLE) side = natural;
    };
    complete(target.u.low, space.u.low);
    complete(target.u.high, space.u.high);
    complete(target.v.low, space.v.low);
    complete(target.v.high, space.v.high);
    return target;
}

// Narrows the box to the nearest discontinuity lines beyond the line's end
// values in each direction.
uvbox narrowed_to_discontinuities(uvbox target, node* surface, vector a, vector b)
{
    const QSU_discontinuity_list list = QSU_discontinuities(surface, 1, 0);
    if (list.count <= 0) return target;
    const double eps = RES_angular();
    auto narrow = [eps](interval& side, double value, double low, double high) {
        if (value > high + eps && (side.high == NULL_DOUBLE || value < side.high)) side.high = value;
        if (value < low - eps && (side.low == NULL_DOUBLE || value > side.low)) side.low = value;
    };
    int seen = 0;
    for (const QSU_discontinuity_t* d = list.head; d != nullptr && seen < list.count; d = d->next, ++seen) {
        if (d->direction == 1) narrow(target.u, d->start_u, std::min(a.x, b.x), std::max(a.x, b.x));
        else if (d->direction == 2) narrow(target.v, d->start_v, std::min(a.y, b.y), std::max(a.y, b.y));
    }
    QSU_free_discontinuities(list);
    return target;
}

// The parameter interval [enter, exit] of the line t -> a + (t - t0) / (t1 -
// t0) (b - a) inside the box; a null side bounds nothing (infinite ends).
// False when the line misses the box.
bool clip_line(double* enter, double* exit, vector a, vector b, double t0, double t1, const uvbox& target)
{
    *enter = -std::numeric_limits<double>::infinity();
    *exit = std::numeric_limits<double>::infinity();
    const double scale = 1.0 / (t1 - t0);
    const double from[2] = {a.x, a.y}, to[2] = {b.x, b.y};
    const interval sides[2] = {target.u, target.v};
    for (int k = 0; k < 2; ++k) {
        const double rate = (to[k] - from[k]) * scale;
        if (std::fabs(rate) <= RES_relative) continue;
        for (const double side : {sides[k].low, sides[k].high}) {
            if (side == NULL_DOUBLE) continue;
            const double t = t0 + (side - from[k]) / rate;
            // Moving along t, the line enters through the side it moves away
            // from and leaves through the one it moves towards.
            const bool entering = (side == sides[k].low) == (rate > 0);
            if (entering) *enter = std::max(*enter, t);
            else *exit = std::min(*exit, t);
        }
    }
    return *enter <= *exit;
}

}  // namespace

bool CNS_extend_sp_curve(SP_CURVE_s* curve, const uvbox* box, bool allow_unbounded)
{
    B_CURVE_s* b_curve = curve->b_curve;
    if (b_curve == nullptr || b_curve->nurbs == nullptr) return false;
    NURBS_CURVE_s* nurbs = b_curve->nurbs;
    if (nurbs->degree != 1 || nurbs->n_vertices != 2 || nurbs->rational || nurbs->vertex_dim != 2 ||
        nurbs->n_knots != 2)
        return false;
    double* knots = nurbs->knots->knots;
    double* vertices = nurbs->bspline_vertices->vertices;
    const double t0 = knots[0], t1 = knots[1];
    if (!(t1 > t0)) return false;
    cvec start{}, end{};
    if (QCU_cvec_at_parm(&start, nullptr, 0, t0, reinterpret_cast<node*>(curve)) >= 3 ||
        QCU_cvec_at_parm(&end, nullptr, 0, t1, reinterpret_cast<node*>(curve)) >= 3)
        return false;
    QCU_sp_iso_info iso{};
    if (QCU_sp_curve_isoparameter(&iso, curve->surface, &start, &end)) return false;

    const vector a{vertices[0], vertices[1], 0.0}, b{vertices[2], vertices[3], 0.0};
    uvbox target = box != nullptr ? *box : uvbox{null_interval, null_interval};
    target = completed_from_natural_ranges(target, curve->surface);
    target = narrowed_to_discontinuities(target, curve->surface, a, b);

    double enter = 0.0, exit = 0.0;
    if (!clip_line(&enter, &exit, a, b, t0, t1, target)) return false;
    // Each end moves at most ten times the current length, except towards
    // a side that bounds it when unbounded moves are allowed.
    const double reach = 10.0 * (t1 - t0);
    if (!std::isfinite(enter) || !allow_unbounded) enter = std::max(enter, t0 - reach);
    if (!std::isfinite(exit) || !allow_unbounded) exit = std::min(exit, t1 + reach);

    const double eps = RES_angular();
    double new_t0 = t0, new_t1 = t1;
    auto refuse = [] {
        ERR_report("CNS", "CNS_SP_CURVE", "CNS_extend_sp_curve", ERR_warning, 0,
                   "Knot doesn't extend domain when expected to!");
    };
    if (enter < t0 - eps) new_t0 = enter;
    else if (enter > t0 + eps) refuse();
    if (exit > t1 + eps) new_t1 = exit;
    else if (exit < t1 - eps) refuse();
    if (new_t0 == t0 && new_t1 == t1) return false;

    auto along = [&](double t) { return a + ((t - t0) / (t1 - t0)) * (b - a); };
    const vector new_a = along(new_t0), new_b = along(new_t1);
    DS_log_if_old(reinterpret_cast<node*>(nurbs->knots));
    DS_log_if_old(reinterpret_cast<node*>(nurbs->bspline_vertices));
    knots[0] = new_t0;
    knots[1] = new_t1;
    vertices[0] = new_a.x;
    vertices[1] = new_a.y;
    vertices[2] = new_b.x;
    vertices[3] = new_b.y;
    GDS_change(reinterpret_cast<node*>(b_curve), GDS_change_curve_extended);

    DS_log_if_old(reinterpret_cast<node*>(curve));
    curve->scale = NULL_DOUBLE;
    curve->parameter_scale = NULL_DOUBLE;
    curve->periodic = 0;
    curve->class_ = 0;
    if (curve->chart != nullptr) {
        SP_CHART_s* chart = curve->chart;
        curve->chart = nullptr;
        DS_free(chart);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Joining
// ---------------------------------------------------------------------------

namespace {

// Largest count a B-curve's data can hold.
constexpr int largest_count = 32767;

struct b_curve_view {
    const NURBS_CURVE_s* nurbs;
    int degree;
    int dim;
    int n_vertices;
    int n_knots;
    const double* vertices;
    const double* knots;
    const BGE_mult* mult;
};

b_curve_view view_of(const B_CURVE_s* curve)
{
    const NURBS_CURVE_s* n = curve->nurbs;
    return {n,
            n->degree,
            n->vertex_dim,
            n->n_vertices,
            n->n_knots,
            n->bspline_vertices->vertices,
            n->knots->knots,
            n->knot_mult->mult};
}

// The joint of two straight pieces lies within `RES_linear` of the line
// from the first's start to the second's end.
bool straight_through_joint(const b_curve_view& a, const b_curve_view& b)
{
    const int d = a.dim;
    auto point = [d](const double* v) { return vector{v[0], d > 1 ? v[1] : 0.0, d > 2 ? v[2] : 0.0}; };
    const vector start = point(a.vertices), joint = point(a.vertices + d), end = point(b.vertices + d);
    const vector chord = end - start;
    const double length = std::sqrt(dot(chord, chord));
    if (length <= RES_linear()) return std::sqrt(dot(joint - start, joint - start)) <= RES_linear();
    const vector offset = joint - start;
    const double along = dot(offset, chord) / length;
    if (along < -RES_linear() || along > length + RES_linear()) return false;
    return std::sqrt(dot(cross(offset, chord), cross(offset, chord))) / length <= RES_linear();
}

}  // namespace

B_CURVE_s* CNS_join_b_curves_2d(B_CURVE_s* const pair[2], int permanence)
{
    if (pair[0] == nullptr || pair[1] == nullptr || pair[0]->nurbs == nullptr || pair[1]->nurbs == nullptr)
        return nullptr;
    const b_curve_view a = view_of(pair[0]), b = view_of(pair[1]);
    if (a.degree != b.degree || a.dim != b.dim || a.nurbs->rational != b.nurbs->rational) return nullptr;
    if (a.nurbs->periodic || b.nurbs->periodic || a.n_knots < 2 || b.n_knots < 2) return nullptr;
    const int p = a.degree;
    if (a.mult[a.n_knots - 1] != p + 1 || b.mult[0] != p + 1) return nullptr;
    const double shift = a.knots[a.n_knots - 1] - b.knots[0];
    const bool rational = a.nurbs->rational;

    if (p == 1 && a.n_vertices == 2 && b.n_vertices == 2 && straight_through_joint(a, b)) {
        std::vector<double> vertices(a.vertices, a.vertices + a.dim);
        vertices.insert(vertices.end(), b.vertices + b.dim, b.vertices + 2 * b.dim);
        const double knots[2] = {a.knots[0], b.knots[b.n_knots - 1] + shift};
        const int mults[2] = {2, 2};
        return GDS_create_b_curve(a.dim, 1, 2, vertices.data(), 2, knots, mults, false, false, rational, permanence);
    }

    const long long n_vertices = static_cast<long long>(a.n_vertices) + b.n_vertices - 1;
    const long long n_knots = static_cast<long long>(a.n_knots) + b.n_knots - 1;
    if (n_vertices > largest_count || n_knots > largest_count) {
        ERR_report("CNS", "CNS_SP_CURVE", "CNS_join_b_curves_2d", ERR_mild_internal, 0,
                   "joined B-curve has too many vertices or knots");
        return nullptr;
    }
    std::vector<double> vertices(a.vertices, a.vertices + a.n_vertices * a.dim);
    // Homogeneous vertices of the second piece are scaled so that its first
    // weight matches the first piece's last: the same curve, one joint vertex.
    double weight_ratio = 1.0;
    if (rational) {
        const double w_a = a.vertices[a.n_vertices * a.dim - 1], w_b = b.vertices[b.dim - 1];
        if (w_b == 0.0) return nullptr;
        weight_ratio = w_a / w_b;
    }
    for (int i = b.dim; i < b.n_vertices * b.dim; ++i) vertices.push_back(weight_ratio * b.vertices[i]);
    std::vector<double> knots(a.knots, a.knots + a.n_knots);
    std::vector<int> mults(a.mult, a.mult + a.n_knots);
    mults.back() = p;
    for (int i = 1; i < b.n_knots; ++i) {
        knots.push_back(b.knots[i] + shift);
        mults.push_back(b.mult[i]);
    }
    return GDS_create_b_curve(a.dim, p, static_cast<int>(n_vertices), vertices.data(), static_cast<int>(n_knots),
                              knots.data(), mults.data(), false, false, rational, permanence);
}

namespace {

// The 2-D derivative of the B-curve at t from the side given (hand 1: the
// piece beginning at t), as a vector with z 0; null when it does not
// evaluate.
vector uv_tangent(B_CURVE_s* b, double t, bool hand)
{
    cvec at{};
    vector d[2];
    if (QCU_handed_cvec_at_parm(&at, d, 1, t, reinterpret_cast<node*>(b), hand) >= 3) return null_vector;
    return vector{d[1].x, d[1].y, 0.0};
}

// Relaxes the point onto the bounded piece; false when relaxation fails.
bool relax_onto(cvec* out, const bounded_curve& piece, vector point)
{
    int code = 0;
    return REL_to_bounded_curve(out, &code, piece.start, piece.end, point, REL_loose, nullptr);
}

// Deletes a B-curve made on the way that did not become part of the result.
void delete_piece(B_CURVE_s* b)
{
    if (b != nullptr) GDS_delete_node(reinterpret_cast<node*>(b));
}

}  // namespace

SP_CURVE_s* CNS_join_sp_pieces(bounded_curve first, bounded_curve second, int permanence)
{
    if (first.start == nullptr || first.end == nullptr || second.start == nullptr || second.end == nullptr)
        return nullptr;
    node* c1 = first.start->curve;
    node* c2 = second.start->curve;
    if (DS_node_type(c1) != SP_CURVE_nt || DS_node_type(c2) != SP_CURVE_nt) return nullptr;
    auto* sp1 = reinterpret_cast<SP_CURVE_s*>(c1);
    auto* sp2 = reinterpret_cast<SP_CURVE_s*>(c2);
    if (sp1->surface != sp2->surface || sp1->sense != '+' || sp2->sense != '+') return nullptr;
    if (sp1->b_curve == nullptr || sp2->b_curve == nullptr) return nullptr;

    RES_linear_scope resolution(RES_session_linear());
    if (!resolution.accepted()) return nullptr;
    double end1 = first.end->t, start2 = second.start->t;
    const vector gap = second.start->pvec - first.end->pvec;
    if (std::sqrt(dot(gap, gap)) > RES_linear()) {
        cvec on_second{}, on_first{};
        if (!relax_onto(&on_second, second, first.end->pvec) || !relax_onto(&on_first, first, second.start->pvec))
            return nullptr;
        // Pieces that do not meet have no joint to share.
        const vector apart = on_second.pvec - on_first.pvec;
        if (std::sqrt(dot(apart, apart)) > RES_linear()) return nullptr;
        start2 = on_second.t;
        end1 = on_first.t;
    }
    B_CURVE_s* pieces[2] = {b_curve_of_interval(sp1->b_curve, first.start->t, end1), nullptr};
    if (pieces[0] == nullptr) return nullptr;
    pieces[1] = b_curve_of_interval(sp2->b_curve, start2, second.end->t);
    SP_CURVE_s* joined = nullptr;
    if (pieces[1] != nullptr) {
        const vector along1 = uv_tangent(pieces[0], QCU_b_curve_end(pieces[0]->nurbs), false);
        const vector along2 = uv_tangent(pieces[1], QCU_b_curve_start(pieces[1]->nurbs), true);
        if (!vector_is_null(along1) && !vector_is_null(along2) && same_direction(along1, along2)) {
            B_CURVE_s* b = CNS_join_b_curves_2d(pieces, permanence);
            if (b != nullptr) joined = GDS_create_sp_curve(b, sp1->surface, permanence);
        }
    }
    delete_piece(pieces[0]);
    delete_piece(pieces[1]);
    return joined;
}
