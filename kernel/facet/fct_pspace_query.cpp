// FCT_PSPACE_QUERY: questions about a facet net answered in its surface's
// parameter space: boxes of facets and thread fins, a point on a line, two
// lines meeting, a line inside a corner, the winding of a loop about a point,
// loops against the net's orientation, and where in a net a point lies.
//
// Distances are compared in a scaled parameter space: u and v multiplied by
// the lengths of the tested point's derivatives, so that a unit there is
// about a unit of model space and `RES_linear` applies. Crossings are
// computed in plain parameters.
//
// The queries rewrite the `u` and `v` of the evaluations they are handed:
// a singular evaluation takes its free parameter from its neighbour, and
// parameters of periodic or closed surfaces move by whole periods (or to the
// other end of a closed range) to lie next to their partner. Positions never
// change, so the net describes the same points. Scales are filled once from
// the derivatives and kept. The net search holds one traversal mark from its
// start to its end, on every path out, and leaves no halfedge marked: it
// unmarks the halfedges it marked, not the whole net.

#include "kernel/facet/fct.h"

#include "kernel/base/null_values.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <vector>

namespace {

constexpr const char* label = "FCT_PSPACE_QUERY";
constexpr double small_real = 9.0 / 562949953421312.0;  // 9 * 2^-49
constexpr double tiny_component = 1e-18;
constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr int ring_step_cap = FCT_ring_step_cap;

bool is_null(double x) { return x == NULL_DOUBLE; }

double& parm(fct_fvec* f, int d) { return d == 0 ? f->u : f->v; }
double parm(const fct_fvec* f, int d) { return d == 0 ? f->u : f->v; }
double& scale_of(fct_fvec* f, int d) { return d == 0 ? f->u_scale : f->v_scale; }
char letter(int d) { return d == 0 ? 'u' : 'v'; }
bool singular_in(const fct_fvec* f, int d) { return f->singular == letter(d); }
double period(const fct_net* net, int d) { return d == 0 ? net->u_period : net->v_period; }
const interval& closed_range(const fct_net* net, int d) { return d == 0 ? net->closed_uu : net->closed_vv; }

// Gives a singular evaluation its free parameter from b (the part that
// acts or reports; `complete` calls it only then).
[[gnu::noinline]] void complete_acting(fct_fvec* a, const fct_fvec* b, const char* routine)
{
    if (a->singular == 'u') a->u = b->u;
    if (a->singular == 'v') a->v = b->v;
    if (is_null(a->u) || is_null(a->v))
        ERR_report("FCT", label, routine, ERR_mild_internal, 0, "Can't get non-singular pt from $fct_fvec and $fct_fvec",
                   a, b);
}

// Gives a singular evaluation its free parameter from b; an evaluation
// that is regular with both parameters set is left as it is, unreported.
inline void complete(fct_fvec* a, const fct_fvec* b, const char* routine)
{
    if (a->singular == 'u' || a->singular == 'v' || is_null(a->u) || is_null(a->v)) complete_acting(a, b, routine);
}

// Moves a's parameter in direction d next to b's: by whole periods, or to
// the other end of a closed range; either end value of a closed range may
// move. Called by `align_parm` for a direction with a period or a closed
// range; in any other direction nothing moves.
[[gnu::noinline]] void align_parm_acting(double& a, double& b, const fct_net* net, int d)
{
    const double p = period(net, d);
    if (!is_null(p) && p != 0.0 && !is_null(a) && !is_null(b)) a += p * std::floor((b - a) / p + 0.5);
    const interval& range = closed_range(net, d);
    if (interval_is_null(range) || is_null(a) || is_null(b)) return;
    const double half = (range.high - range.low) / 2.0;
    const double res = RES_linear();
    if (std::fabs(a - range.low) <= res && std::fabs(a - b) > half) a = range.high;
    if (std::fabs(a - range.high) <= res && std::fabs(a - b) > half) a = range.low;
    if (std::fabs(b - range.low) <= res && std::fabs(a - b) > half) b = range.high;
    if (std::fabs(b - range.high) <= res && std::fabs(a - b) > half) b = range.low;
}

inline void align_parm(double& a, double& b, const fct_net* net, int d)
{
    if (FCT_net_wraps(net, d)) align_parm_acting(a, b, net, d);
}

void align(fct_fvec* a, fct_fvec* b, const fct_net* net)
{
    align_parm(a->u, b->u, net, 0);
    align_parm(a->v, b->v, net, 1);
}

// Moves the pair by whole periods so that its midpoint is nearest to t.
void centre_pair(double& a, double& c, double t, const fct_net* net, int d)
{
    const double p = period(net, d);
    if (is_null(p) || p == 0.0 || is_null(t) || is_null(a) || is_null(c)) return;
    const double k = std::floor((t - (a + c) / 2.0) / p + 0.5);
    a += k * p;
    c += k * p;
}

// The evaluation's scale in direction d as it holds it or its derivative
// gives it; null when it has neither.
double held_or_derived_scale(const fct_fvec* f, int d)
{
    const double held = d == 0 ? f->u_scale : f->v_scale;
    if (!is_null(held)) return held;
    const vector& deriv = d == 0 ? f->Pu : f->Pv;
    return vector_is_null(deriv) ? NULL_DOUBLE : std::sqrt(dot(deriv, deriv));
}

// The evaluation's scale in direction d, filled from its derivative; a
// missing derivative is reported under the name of the query asking.
double scale(fct_fvec* f, int d, const char* routine)
{
    double& s = scale_of(f, d);
    if (!is_null(s)) return s;
    const double derived = held_or_derived_scale(f, d);
    if (is_null(derived)) {
        ERR_report("FCT", label, routine, ERR_warning, 0,
                   d == 0 ? "Request for u_scale when u_scale and Pu are both null in:\n    $fct_fvec"
                          : "Request for v_scale when v_scale and Pv are both null in:\n    $fct_fvec",
                   f);
        return NULL_DOUBLE;
    }
    s = derived;
    return s;
}

bool usable_scale(double s) { return !is_null(s) && std::fabs(s) > small_real; }

// The interval grown to hold [lo, hi]; a null interval becomes [lo, hi].
interval widened(const interval& i, double lo, double hi)
{
    return interval_is_null(i) ? interval{lo, hi} : interval{std::min(i.low, lo), std::max(i.high, hi)};
}

// True when p certainly lies outside [lo, hi] in direction d.
bool outside_range(fct_fvec* p, double lo, double hi, int d, const char* routine)
{
    if (singular_in(p, d)) return false;
    const double s = scale(p, d, routine);
    if (!usable_scale(s)) return false;
    const double x = parm(p, d);
    if (x >= lo && x <= hi) return false;
    const double slack = RES_linear() / std::fabs(s);
    return x < lo - slack || x > hi + slack;
}

bool regular(const fct_fvec* f) { return f->singular == 'X'; }

double model_distance_squared(const vector& a, const vector& b)
{
    vector d = a - b;
    if (std::fabs(d.x) < tiny_component) d.x = 0;
    if (std::fabs(d.y) < tiny_component) d.y = 0;
    if (std::fabs(d.z) < tiny_component) d.z = 0;
    return dot(d, d);
}

// What the point-on-line test would report besides its answer.
enum class line_report { none, too_short, at_both_ends };

// Steps 3 to 5 of the point-on-line test, for ends already prepared, with
// the line's own reports left to the caller (`report`).
fct_where classify_on_prepared_line(void** what, fct_fvec* p, fct_line* line, const char* routine, line_report* report)
{
    *report = line_report::none;
    fct_fvec* const s = line->start;
    fct_fvec* const e = line->end;
    *what = nullptr;
    const double res = RES_linear();
    if (!regular(p)) {
        if (!regular(s) && model_distance_squared(p->pvec, s->pvec) <= res * res) {
            *what = line->start_owner;
            return FCT_at_vertex;
        }
        if (!regular(e) && model_distance_squared(p->pvec, e->pvec) <= res * res) {
            *what = line->end_owner;
            return FCT_at_vertex;
        }
        return FCT_outside_facet;
    }
    for (int d = 0; d < 2; ++d)
        if (outside_range(p, std::min(parm(s, d), parm(e, d)), std::max(parm(s, d), parm(e, d)), d, routine))
            return FCT_outside_facet;
    const double su = scale(p, 0, routine), sv = scale(p, 1, routine);
    if (is_null(su) || is_null(sv)) return FCT_outside_facet;
    const double s0 = su * s->u, s1 = sv * s->v;
    const double e0 = su * e->u, e1 = sv * e->v;
    const double p0 = su * p->u, p1 = sv * p->v;
    const double length = std::hypot(e0 - s0, e1 - s1);
    if (length <= small_real) {
        *report = line_report::too_short;
        return FCT_outside_facet;
    }
    const double t0 = (e0 - s0) / length, t1 = (e1 - s1) / length;
    const double h = (p0 - s0) * t1 - (p1 - s1) * t0;
    if (std::fabs(h) > res) return FCT_outside_facet;
    const double ds = std::hypot(p0 - s0, p1 - s1);
    const double de = std::hypot(p0 - e0, p1 - e1);
    if (ds < res && de < res) {
        *what = de <= ds ? line->end_owner : line->start_owner;
        *report = line_report::at_both_ends;
        return FCT_at_vertex;
    }
    if (ds < res) {
        *what = line->start_owner;
        return FCT_at_vertex;
    }
    if (de < res) {
        *what = line->end_owner;
        return FCT_at_vertex;
    }
    const double ts = t0 * s0 + t1 * s1, tp = t0 * p0 + t1 * p1, te = t0 * e0 + t1 * e1;
    if (ts < tp && tp < te) {
        *what = line->end_owner;
        return FCT_on_edge;
    }
    return FCT_outside_facet;
}

// Steps 3 to 5 of the point-on-line test, for ends already prepared.
fct_where point_on_prepared_line(void** what, fct_fvec* p, fct_line* line, const char* routine)
{
    line_report report = line_report::none;
    const fct_where r = classify_on_prepared_line(what, p, line, routine, &report);
    if (report == line_report::too_short)
        ERR_report("FCT", label, routine, ERR_mild_internal, 0,
                   "Line from $+fct_fvec to $+fct_fvec is too short\n$fct_fvec\n$fct_fvec\n", line->start, line->end,
                   line->start, line->end);
    if (report == line_report::at_both_ends)
        ERR_report("FCT", label, routine, ERR_warning, 0, "Point is at start and end of line");
    return r;
}

void prepare_line(fct_line* line, const fct_net* net, const char* routine)
{
    complete(line->start, line->end, routine);
    complete(line->end, line->start, routine);
    align(line->start, line->end, net);
}

// One end of a line against the other line, recorded in x when it touches.
bool end_contact(fct_x_locn* x, fct_fvec* end, void* owner, bool end_of_a, fct_line* other_line,
                 fct_where (*test)(void**, fct_fvec*, fct_line*, void*), void* context)
{
    void* what = nullptr;
    const fct_where r = test(&what, end, other_line, context);
    if (end_of_a) {
        x->b_where = r;
        x->b_what = what;
    } else {
        x->a_where = r;
        x->a_what = what;
    }
    if (r != FCT_on_edge && r != FCT_at_vertex) return false;
    x->fvec = *end;
    if (end_of_a) {
        x->a_where = FCT_at_vertex;
        x->a_what = owner;
    } else {
        x->b_where = FCT_at_vertex;
        x->b_what = owner;
    }
    return true;
}

fct_where pspace_end_test(void** what, fct_fvec* p, fct_line* line, void*)
{
    return point_on_prepared_line(what, p, line, "FCT__pspace_line_x_line");
}

// Step 4 of `FCT__pspace_line_x_line`, shared with the model-space twin: the
// number of contacts found, or -2 for the early answer 2.
int end_contacts(fct_x_locn x[2], fct_line* a, fct_line* b,
                 fct_where (*test)(void**, fct_fvec*, fct_line*, void*), void* context)
{
    int n = 0;
    if (end_contact(&x[n], a->start, a->start_owner, true, b, test, context)) ++n;
    if (end_contact(&x[n], a->end, a->end_owner, true, b, test, context)) ++n;
    const bool b_start_known = n == 1 && x[0].b_where == FCT_at_vertex && x[0].b_what == b->start_owner;
    if (n < 2 && !b_start_known)
        if (end_contact(&x[n], b->start, b->start_owner, false, a, test, context)) ++n;
    if (n == 1 && x[0].b_where == FCT_at_vertex && x[0].b_what == b->end_owner) return -2;
    if (n < 2)
        if (end_contact(&x[n], b->end, b->end_owner, false, a, test, context)) ++n;
    return n;
}

// The walk of a loop (each halfedge not paired within the loop, which gives
// its segment from the head of its backward to its own head) that stops
// when `visit` answers false; false then.
template <class Visit>
bool walk_loop_while(fct_loop* loop, Visit visit)
{
    fct_halfedge* const first = loop->halfedge;
    if (first == nullptr) return true;
    fct_halfedge* h = first;
    int steps = 0;
    do {
        if ((h->other == nullptr || h->other->loop != loop) && !visit(h)) return false;
        h = h->forward;
    } while (h != nullptr && h != first && ++steps < ring_step_cap);
    return true;
}

// The whole walk of a loop.
template <class Visit>
void walk_loop(fct_loop* loop, Visit visit)
{
    walk_loop_while(loop, [&](fct_halfedge* h) {
        visit(h);
        return true;
    });
}

fct_fvec loop_reference(fct_loop* loop)
{
    fct_halfedge* h = loop->halfedge;
    if (!regular(&h->vertex->fvec)) h = h->forward;
    return h->vertex->fvec;
}

// The segments of a prepared walk step: the first from E to F, and at a
// singular head a second one along the singular line.
struct segments {
    double s0[2], e0[2];
    bool second = false;
    double s1[2], e1[2];
};

segments prepare_segment(fct_halfedge* h, fct_fvec* reference, const fct_net* net, const char* routine)
{
    fct_fvec* const e = &h->backward->vertex->fvec;
    fct_fvec* const f = &h->vertex->fvec;
    complete(e, f, routine);
    complete(f, e, routine);
    align(e, f, net);
    for (int d = 0; d < 2; ++d)
        if (!singular_in(reference, d)) centre_pair(parm(e, d), parm(f, d), parm(reference, d), net, d);
    segments s;
    s.s0[0] = e->u;
    s.s0[1] = e->v;
    s.e0[0] = f->u;
    s.e0[1] = f->v;
    if (!regular(f)) {
        double old[2] = {f->u, f->v};
        complete(f, &h->forward->vertex->fvec, routine);
        for (int d = 0; d < 2; ++d) {
            align_parm(old[d], parm(f, d), net, d);
            if (!singular_in(reference, d)) centre_pair(old[d], parm(f, d), parm(reference, d), net, d);
        }
        s.second = true;
        s.s1[0] = old[0];
        s.s1[1] = old[1];
        s.e1[0] = f->u;
        s.e1[1] = f->v;
    }
    return s;
}

// Whether the length of (x, y) exceeds `limit`. A square sum clear of four
// times the limit's square decides without the exact length: rounding moves
// a square sum by far less than that margin (an overflow to infinity is
// clear too); only a length near the limit is measured exactly.
bool longer_than(double x, double y, double limit)
{
    const double square = x * x + y * y;
    if (square > 4.0 * limit * limit) return true;
    return std::hypot(x, y) > limit;
}

// The angle at the point from a to b, the ends' offsets from it.
double angle_between(double a0, double a1, double b0, double b1, const char* routine)
{
    const double ap = RES_angular();
    if (longer_than(a0, a1, ap) && longer_than(b0, b1, ap)) return std::atan2(a0 * b1 - a1 * b0, a0 * b0 + a1 * b1);
    ERR_report("FCT", label, routine, ERR_mild_internal, 0, "Test point is at end of line");
    return 0.0;
}

// The signed crossings of the ray from a point towards +u by a ring of
// segments, each given by its ends less the point. Summing the segments'
// angles (`angle_between`) gives the same whole number of turns whenever the
// count stays free of doubt and the ring closes exactly (each segment starts
// where the one before ended). Doubt arises when an end lies within the
// angular resolution of the point (that case is reported by the angle sum)
// or when a segment is so nearly in line with the point that the rounded
// sign of its cross product could be wrong where it matters: for a segment
// behind the point (its angle near a half turn, where the sign picks plus or
// minus a half turn) and for one that crosses the ray's line (where the sign
// decides the crossing). Other segments near the line add an angle near
// zero, whichever its sign.
struct ray_crossings {
    double ap = RES_angular();
    int crossings = 0;
    bool doubtful = false;

    void add(double a0, double a1, double b0, double b1)
    {
        if (doubtful) return;
        if (!longer_than(a0, a1, ap) || !longer_than(b0, b1, ap)) {
            doubtful = true;
            return;
        }
        const double cross = a0 * b1 - a1 * b0;
        const double dot = a0 * b0 + a1 * b1;
        if (!std::isfinite(cross) || !std::isfinite(dot)) {
            doubtful = true;
            return;
        }
        // Far above the rounding of the cross product's two terms.
        const double doubt = 1e-12 * (std::fabs(a0 * b1) + std::fabs(a1 * b0));
        const bool upward = a1 <= 0.0 && b1 > 0.0;
        const bool downward = b1 <= 0.0 && a1 > 0.0;
        if (std::fabs(cross) <= doubt && (dot < 0.0 || upward || downward)) {
            doubtful = true;
            return;
        }
        if (upward && cross > 0.0) ++crossings;
        if (downward && cross < 0.0) --crossings;
    }
};

// The winding of a ring of prepared segments about a point: counted by ray
// crossings when that count is certain, with each segment's offsets kept
// for the angle sum otherwise.
struct winding_walk {
    std::vector<std::array<double, 4>> offsets;  // per segment: its ends less the point
    const fct_fvec* point = nullptr;
    double point_u = 0.0, point_v = 0.0;
    double first_start[2] = {0.0, 0.0};
    double last_end[2] = {0.0, 0.0};
    ray_crossings count;

    void start(const fct_fvec* p)
    {
        offsets.clear();
        point = p;
        point_u = p->u;
        point_v = p->v;
        count = ray_crossings{};
    }

    void add(const double s[2], const double e[2])
    {
        if (offsets.empty()) {
            first_start[0] = s[0];
            first_start[1] = s[1];
        } else if (last_end[0] != s[0] || last_end[1] != s[1]) {
            count.doubtful = true;
        }
        last_end[0] = e[0];
        last_end[1] = e[1];
        const double a0 = s[0] - point->u, a1 = s[1] - point->v;
        const double b0 = e[0] - point->u, b1 = e[1] - point->v;
        offsets.push_back({a0, a1, b0, b1});
        count.add(a0, a1, b0, b1);
    }

    // Whether the crossings give the winding: the ring closed, nothing in
    // doubt, and the point unmoved by the walk (it may be a vertex of the
    // ring, whose parameters preparing a segment rewrites).
    bool certain() const
    {
        return !count.doubtful && !offsets.empty() && last_end[0] == first_start[0] &&
               last_end[1] == first_start[1] && point->u == point_u && point->v == point_v;
    }
};

// A regular evaluation with both parameters set: completing it changes
// nothing and reports nothing.
bool complete_already(const fct_fvec* f) { return regular(f) && !is_null(f->u) && !is_null(f->v); }


// The ray crossings about p of a loop of a plain net, read segment by
// segment from a walk whose evaluations are all complete already: preparing
// such a walk rewrites nothing and gives each segment from E's parameters to
// F's. The reading stops (`failed`) at another evaluation, at a gap in the
// ring or at a doubtful crossing; the prepared walk then decides.
struct plain_loop_reading {
    double pu = 0.0, pv = 0.0;
    ray_crossings count;
    bool any = false;
    bool failed = false;
    double first_start[2] = {0.0, 0.0};
    double last_end[2] = {0.0, 0.0};

    explicit plain_loop_reading(const fct_fvec* p) : pu(p->u), pv(p->v) {}

    // False once the reading has failed.
    bool step(const fct_halfedge* h)
    {
        if (failed) return false;
        if (h->backward == nullptr) return fail();
        const fct_fvec* const e = &h->backward->vertex->fvec;
        const fct_fvec* const f = &h->vertex->fvec;
        if (!complete_already(e) || !complete_already(f)) return fail();
        if (!any) {
            first_start[0] = e->u;
            first_start[1] = e->v;
            any = true;
        } else if (last_end[0] != e->u || last_end[1] != e->v) {
            return fail();
        }
        last_end[0] = f->u;
        last_end[1] = f->v;
        count.add(e->u - pu, e->v - pv, f->u - pu, f->v - pv);
        return count.doubtful ? fail() : true;
    }

    bool fail()
    {
        failed = true;
        return false;
    }

    // Whether the whole walk was read and its crossings give the winding.
    bool certain() const
    {
        return !failed && any && last_end[0] == first_start[0] && last_end[1] == first_start[1];
    }
};

// The crossings count of a loop of a plain net read as above; false, with
// nothing changed, when the reading fails or is not certain.
bool plain_loop_crossings(int* crossings, const fct_fvec* p, fct_loop* loop)
{
    plain_loop_reading reading(p);
    walk_loop_while(loop, [&](fct_halfedge* h) { return reading.step(h); });
    if (!reading.certain()) return false;
    *crossings = reading.count.crossings;
    return true;
}

// The box of a facet of a plain net: aligning to the reference is the
// identity there, so only completing may change a vertex, and the box is
// the plain range of the vertices' parameters. With `first`, the walk of
// the first loop also reads its crossings about the reading's point: a
// vertex complete already is never changed by the walk, so what is read
// equals what a walk after the box would read.
void plain_facet_box(fct_facet* facet, plain_loop_reading* first)
{
    interval box[2] = {null_interval, null_interval};
    for (fct_loop* loop = facet->loop; loop != nullptr; loop = loop->next) {
        const bool reading = first != nullptr && loop == facet->loop;
        walk_loop(loop, [&](fct_halfedge* h) {
            fct_fvec* const vertex = &h->vertex->fvec;
            if (!complete_already(vertex)) complete(vertex, &h->forward->vertex->fvec, "FCT_pspace_facet_box");
            for (int d = 0; d < 2; ++d) box[d] = widened(box[d], parm(vertex, d), parm(vertex, d));
            if (reading) first->step(h);
        });
    }
    facet->p_box[0] = box[0];
    facet->p_box[1] = box[1];
}

// Centring on the facet box and the box pre-test; false when outside.
bool inside_facet_box(fct_fvec* p, fct_facet* facet, const char* routine)
{
    const interval* box = FCT_pspace_facet_box(facet);
    const fct_net* net = facet->net;
    if (interval_is_null(box[0])) return true;
    for (int d = 0; d < 2; ++d) {
        const double per = period(net, d);
        if (!is_null(per) && per != 0.0 && !singular_in(p, d) && !is_null(parm(p, d)))
            parm(p, d) += per * std::floor(((box[d].low + box[d].high) / 2.0 - parm(p, d)) / per + 0.5);
    }
    for (int d = 0; d < 2; ++d)
        if (outside_range(p, box[d].low, box[d].high, d, routine)) return false;
    return true;
}

// When the facet's box is to be computed on a plain net, computes it (as
// `FCT_pspace_facet_box` would) and, on the way, the dizzy of the facet's
// first loop about p; true when that dizzy is known. Checking the box leaves
// p's parameters as they are on a plain net, and the dizzy would read the
// same vertices after the box, so it is the dizzy the winding tests would
// compute.
bool box_with_first_dizzy(int* dizzy, const fct_fvec* p, fct_facet* facet)
{
    const fct_net* net = facet->net;
    if (!interval_is_null(facet->p_box[0]) || !FCT_net_is_plain(net)) return false;
    fct_loop* const outer = facet->loop;
    if (outer == nullptr || outer->halfedge == nullptr) return false;
    plain_loop_reading reading(p);
    plain_facet_box(facet, &reading);
    if (!reading.certain()) return false;
    *dizzy = (net->sense == '-' ? -1 : 1) * reading.count.crossings;
    return true;
}

// The winding tests of a point in a facet; `first_dizzy`, when given, is the
// dizzy of the facet's first loop about the point, already known.
fct_where winding_test(void** what, fct_fvec* p, fct_facet* facet, fct_loop* left_out, bool periphery,
                       const int* first_dizzy = nullptr)
{
    *what = facet;
    for (fct_loop* loop = facet->loop; loop != nullptr; loop = loop->next) {
        if (loop == left_out) continue;
        const int w = first_dizzy != nullptr && loop == facet->loop ? *first_dizzy : FCT__pspace_dizzy_of_loop(p, loop);
        const bool first = loop == facet->loop;
        if ((first && w == 0) || (!first && w == -1)) {
            *what = nullptr;
            return FCT_outside_facet;
        }
        if (periphery) break;
    }
    return FCT_inside_facet;
}

// The halfedges a net search has marked, each with its `other`: the search
// unmarks exactly these, so that its cost follows the facets it tried, not
// the size of the net.
using marked_halfedges = std::vector<fct_halfedge*>;

// The point-on-edge tests of a search over the sides of the facet's index
// (defined with the search): `tested` when they gave the walk's answer
// (*found, with *what), `unknown` when the walk must run.
enum class indexed_tests { unknown, tested };
indexed_tests side_index_tests(fct_where* found, void** what, fct_fvec* p, fct_facet* facet, fct_net* net, int bit,
                               marked_halfedges* marked);
// What a walk of every side of a facet tells the search: how many sides it
// passed.
void side_index_walked(fct_facet* facet, fct_net* net, long long sides);

fct_where point_in_facet_of_search(void** what, fct_fvec* p, fct_facet* facet, fct_net* net, bool periphery,
                                   marked_halfedges* marked)
{
    *what = nullptr;
    if (!inside_facet_box(p, facet, periphery ? "FCT__pspace_point_in_net_periph" : "FCT__pspace_point_in_net"))
        return FCT_outside_facet;
    const int bit = DS_traverse_current();
    fct_where found = FCT_outside_facet;
    if (side_index_tests(&found, what, p, facet, net, bit, marked) == indexed_tests::tested) {
        if (found != FCT_outside_facet) return found;
        return winding_test(what, p, facet, nullptr, periphery);
    }
    long long sides = 0;
    for (fct_loop* loop = facet->loop; loop != nullptr; loop = loop->next) {
        walk_loop(loop, [&](fct_halfedge* h) {
            if (found != FCT_outside_facet) return;
            ++sides;
            if (DS_traverse_is_set(reinterpret_cast<node*>(h), bit)) return;
            fct_line line{&h->backward->vertex->fvec, h->backward, &h->vertex->fvec, h};
            found = FCT__pspace_point_on_line(what, p, &line, net);
            DS_traverse_set(reinterpret_cast<node*>(h), bit);
            if (h->other != nullptr) DS_traverse_set(reinterpret_cast<node*>(h->other), bit);
            marked->push_back(h);
        });
        if (found != FCT_outside_facet) return found;
    }
    side_index_walked(facet, net, sides);
    return winding_test(what, p, facet, nullptr, periphery);
}

// The scale of p in direction d as `scale` would give it, without filling
// it in or reporting; false when `outside_range` could not use it.
bool usable_scale_of(const fct_fvec* p, int d, double* s)
{
    *s = held_or_derived_scale(p, d);
    return usable_scale(*s);
}

bool finite_box(const interval box[2])
{
    return std::isfinite(box[0].low) && std::isfinite(box[0].high) && std::isfinite(box[1].low) &&
           std::isfinite(box[1].high);
}

// The box a facet of a plain net has or would be given, read without
// changing anything: its cached box, or the range of its vertices'
// parameters when every one is complete already (so that computing the box
// would only read them). False when neither is known, the facet has no
// boundary to give it one, or the box is not finite (the box test would
// then let every point through).
bool known_plain_box(interval box[2], fct_facet* facet)
{
    if (!interval_is_null(facet->p_box[0])) {
        box[0] = facet->p_box[0];
        box[1] = facet->p_box[1];
        return !interval_is_null(box[1]) && finite_box(box);
    }
    if (facet->loop == nullptr || facet->loop->halfedge == nullptr) return false;
    box[0] = box[1] = null_interval;
    bool complete = true;
    for (fct_loop* loop = facet->loop; loop != nullptr && complete; loop = loop->next) {
        walk_loop_while(loop, [&](fct_halfedge* h) {
            const fct_fvec* const vertex = &h->vertex->fvec;
            if (!complete_already(vertex)) return complete = false;
            for (int d = 0; d < 2; ++d) box[d] = widened(box[d], parm(vertex, d), parm(vertex, d));
            return true;
        });
    }
    return complete && !interval_is_null(box[0]) && !interval_is_null(box[1]) && finite_box(box);
}

// Whether a walk of h's loop reads h (it is not paired within the loop).
bool walked_side(const fct_halfedge* h) { return h->other == nullptr || h->other->loop != h->loop; }

// A side's ends read by the point-on-edge test as they are: complete
// already and finite.
bool indexable_side(const fct_halfedge* h)
{
    if (h->backward == nullptr || h->vertex == nullptr || h->backward->vertex == nullptr) return false;
    const fct_fvec* const e = &h->backward->vertex->fvec;
    const fct_fvec* const f = &h->vertex->fvec;
    return complete_already(e) && complete_already(f) && std::isfinite(e->u) && std::isfinite(e->v) &&
           std::isfinite(f->u) && std::isfinite(f->v);
}

// A tree of sides over their parameter boxes, each node with the box of
// the sides below it: a point beyond a node's box by more than the test's
// slack, in either direction, is beyond that of every side below it by the
// same rounding, so the point-on-edge test of each of them answers outside.
// Each side's box is taken when it is added; an indexed side keeps its ends.
struct side_tree_of_boxes {
    struct side {
        fct_halfedge* h;
        double low[2], high[2];
    };
    struct tree_node {
        double low[2], high[2];
        int begin = 0, end = 0;
        int left = -1, right = -1;
    };
    static constexpr int leaf_size = 8;
    std::vector<side> sides;
    std::vector<tree_node> nodes;

    static side side_of(fct_halfedge* h)
    {
        const fct_fvec* const e = &h->backward->vertex->fvec;
        const fct_fvec* const f = &h->vertex->fvec;
        return {h, {std::min(e->u, f->u), std::min(e->v, f->v)}, {std::max(e->u, f->u), std::max(e->v, f->v)}};
    }

    int build_range(int begin, int end)
    {
        tree_node n;
        n.begin = begin;
        n.end = end;
        n.low[0] = n.low[1] = INFINITY;
        n.high[0] = n.high[1] = -INFINITY;
        for (int k = begin; k < end; ++k) {
            const side& s = sides[static_cast<std::size_t>(k)];
            for (int d = 0; d < 2; ++d) {
                n.low[d] = std::min(n.low[d], s.low[d]);
                n.high[d] = std::max(n.high[d], s.high[d]);
            }
        }
        const int at = static_cast<int>(nodes.size());
        nodes.push_back(n);
        if (end - begin <= leaf_size) return at;
        const int d = n.high[0] - n.low[0] >= n.high[1] - n.low[1] ? 0 : 1;
        const int middle = begin + (end - begin) / 2;
        std::nth_element(sides.begin() + begin, sides.begin() + middle, sides.begin() + end,
                         [d](const side& a, const side& b) { return a.low[d] + a.high[d] < b.low[d] + b.high[d]; });
        const int left = build_range(begin, middle);
        const int right = build_range(middle, end);
        nodes[static_cast<std::size_t>(at)].left = left;
        nodes[static_cast<std::size_t>(at)].right = right;
        return at;
    }

    void build(std::vector<side> from)
    {
        sides = std::move(from);
        nodes.clear();
        if (!sides.empty()) build_range(0, static_cast<int>(sides.size()));
    }

    // Every side whose box the point may touch, into `out`.
    void near(std::vector<fct_halfedge*>* out, const double x[2], const double slack[2]) const
    {
        if (nodes.empty()) return;
        int stack[64];
        int top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const tree_node& n = nodes[static_cast<std::size_t>(stack[--top])];
            bool beyond = false;
            for (int d = 0; d < 2; ++d)
                if (x[d] < n.low[d] - slack[d] || x[d] > n.high[d] + slack[d]) beyond = true;
            if (beyond) continue;
            if (n.left < 0) {
                for (int k = n.begin; k < n.end; ++k) out->push_back(sides[static_cast<std::size_t>(k)].h);
                continue;
            }
            stack[top++] = n.left;
            stack[top++] = n.right;
        }
    }
};

// The sides of one facet's loops that the point-on-edge tests walk, in
// trees of sizes falling by at least half from one to the next: sides added
// go into a new tree, merged with the trees before it while they are not
// twice its size, so that a side is built into a tree about log n times.
struct facet_side_index {
    fct_facet* facet = nullptr;
    bool holding = false;
    std::vector<side_tree_of_boxes> trees;
    fct_facet* walked_last = nullptr;  // the last large facet a search walked whole (compared only)
    std::vector<fct_halfedge*> near_sides;  // kept from search to search

    static constexpr long long large = 512;  // sides of a facet worth an index

    facet_side_index() = default;
    facet_side_index(const facet_side_index&) = delete;
    facet_side_index& operator=(const facet_side_index&) = delete;
    ~facet_side_index() { forget(); }

    void forget()
    {
        if (facet != nullptr) FCT__side_indexes_held.fetch_sub(1, std::memory_order_relaxed);
        facet = nullptr;
        holding = false;
        trees.clear();
    }

    void add(std::vector<side_tree_of_boxes::side> sides)
    {
        if (sides.empty()) return;
        trees.emplace_back();
        trees.back().build(std::move(sides));
        while (trees.size() >= 2 && 2 * trees.back().sides.size() >= trees[trees.size() - 2].sides.size()) {
            std::vector<side_tree_of_boxes::side> merged = std::move(trees[trees.size() - 2].sides);
            const std::vector<side_tree_of_boxes::side>& last = trees.back().sides;
            merged.insert(merged.end(), last.begin(), last.end());
            trees.pop_back();
            trees.back().build(std::move(merged));
        }
    }

    // The walked sides of a loop, into `out`; false when one is not
    // indexable.
    static bool sides_of_loop(std::vector<side_tree_of_boxes::side>* out, fct_loop* loop)
    {
        bool usable = true;
        walk_loop_while(loop, [&](fct_halfedge* h) {
            if (!indexable_side(h)) return usable = false;
            out->push_back(side_tree_of_boxes::side_of(h));
            return true;
        });
        return usable;
    }

    // Indexes the facet's sides; false (and no index) when one is not
    // indexable.
    bool build(fct_facet* f)
    {
        forget();
        std::vector<side_tree_of_boxes::side> sides;
        for (fct_loop* loop = f->loop; loop != nullptr; loop = loop->next)
            if (!sides_of_loop(&sides, loop)) return false;
        facet = f;
        FCT__side_indexes_held.fetch_add(1, std::memory_order_relaxed);
        add(std::move(sides));
        return true;
    }
};

}  // namespace

// The facets of one net, each with its rank in the net's list (the head has
// the highest: a new facet goes to the head) and, when its box is known, the
// grid cells its box covers. A facet whose box is not known, or covers too
// many cells, is tried by every search. A facet whose box may have changed
// (its caches were cleared) waits, unfiled, for the next search to file it
// again; the cells keep stale entries, told apart by their stamp, until
// they outnumber the live ones. The grid has about as many cells as the net
// has facets when it is laid (a search on a small net would otherwise pay
// for thousands of empty cells), and is laid again, to the net's new size,
// once the net has grown to several times that. It is laid only once the
// searches that tried the net's facets one by one have tried several times
// as many facets as the net holds: where the hints find nearly every point,
// filing the net would cost more than the scans it saves.
struct fct_facet_search {
    static constexpr double cells_per_facet = 1.0;     // cells about square in parameters
    static constexpr double most_cells = 262144.0;     // bounds the grid's memory on the largest nets
    static constexpr int longest_side = 4096;          // cells
    static constexpr long long widest = 1024;          // cells a filed box may cover
    static constexpr int facets_for_grid = 64;         // a smaller net is searched facet by facet
    static constexpr std::size_t growth_for_new_grid = 4;
    static constexpr long long scans_for_grid = 8;     // facets scanned a facet of the net before it is filed

    struct facet_entry {
        long long rank = 0;
        unsigned stamp = 0;  // of its filing; 0 while unfiled
        bool waiting = false;  // in `unfiled`
    };
    using filed = std::pair<fct_facet*, unsigned>;

    fct_net* net = nullptr;
    bool built = false;
    std::size_t laid_for = 0;  // facets of the net when the grid was laid
    long long scanned = 0;     // facets tried one by one while no grid was laid
    long long next_check = 0;  // `scanned` at which the net is counted again
    long long top = 0;
    unsigned stamps = 0;
    std::unordered_map<fct_facet*, facet_entry> entries;
    std::vector<fct_facet*> unfiled;
    std::vector<filed> everywhere;
    std::vector<std::vector<filed>> cells;
    std::size_t filings = 0;
    std::size_t live_filings = 0;
    double low[2] = {0.0, 0.0};
    double width[2] = {1.0, 1.0};
    int sides[2] = {1, 1};
    // Kept from search to search so that a search allocates nothing.
    std::vector<fct_facet*> spare;
    std::vector<std::pair<long long, fct_facet*>> ranked;
    facet_side_index index;

    int cell(double x, int d) const
    {
        const double k = std::floor((x - low[d]) / width[d]);
        if (!(k > 0.0)) return 0;
        return k >= sides[d] - 1 ? sides[d] - 1 : static_cast<int>(k);
    }

    std::vector<filed>& at(int i, int j) { return cells[static_cast<std::size_t>(i) * sides[1] + j]; }

    void wait(fct_facet* facet, facet_entry& e)
    {
        if (e.stamp != 0) --live_filings;
        e.stamp = 0;
        if (!e.waiting) unfiled.push_back(facet);
        e.waiting = true;
    }

    void made(fct_facet* facet)
    {
        facet_entry& e = entries[facet];
        if (e.stamp != 0) --live_filings;
        e = facet_entry{++top, 0, false};
        unfiled.push_back(facet);
        e.waiting = true;
    }

    void killed(fct_facet* facet)
    {
        const auto found = entries.find(facet);
        if (found == entries.end()) return;
        if (found->second.stamp != 0) --live_filings;
        entries.erase(found);
    }

    void changed(fct_facet* facet)
    {
        const auto found = entries.find(facet);
        if (found != entries.end()) wait(facet, found->second);
    }

    // Files the facet by its known box; false when the box is not known.
    bool file(fct_facet* facet, facet_entry& e)
    {
        interval box[2];
        if (!known_plain_box(box, facet)) return false;
        e.stamp = ++stamps;
        e.waiting = false;
        ++live_filings;
        ++filings;
        const int u0 = cell(box[0].low, 0), u1 = cell(box[0].high, 0);
        const int v0 = cell(box[1].low, 1), v1 = cell(box[1].high, 1);
        if (static_cast<long long>(u1 - u0 + 1) * (v1 - v0 + 1) > widest) {
            everywhere.emplace_back(facet, e.stamp);
            return true;
        }
        for (int i = u0; i <= u1; ++i)
            for (int j = v0; j <= v1; ++j) at(i, j).emplace_back(facet, e.stamp);
        return true;
    }

    bool current(const filed& f) const
    {
        const auto found = entries.find(f.first);
        return found != entries.end() && found->second.stamp == f.second;
    }

    // Drops the stale entries once they outnumber the live ones.
    void sweep()
    {
        if (filings <= 2 * live_filings + 1024) return;
        const auto stale = [this](const filed& f) { return !current(f); };
        for (auto& c : cells) c.erase(std::remove_if(c.begin(), c.end(), stale), c.end());
        everywhere.erase(std::remove_if(everywhere.begin(), everywhere.end(), stale), everywhere.end());
        filings = live_filings;
    }

    // Whether the scans have tried enough facets for a grid to pay. The net
    // is counted only when the scans have grown by its last count's worth,
    // so that the test costs the scans nothing to speak of.
    bool scans_pay_for_grid()
    {
        if (scanned < next_check) return false;
        long long n = 0;
        for (fct_facet* f = net->facet; f != nullptr; f = f->next) ++n;
        if (scanned >= scans_for_grid * n) return true;
        next_check = scanned + scans_for_grid * std::max(n, 1LL);
        return false;
    }

    // Ranks every facet of the net and lays the grid over their boxes; false
    // while the net is small enough to search facet by facet.
    bool build()
    {
        long long n = 0;
        for (fct_facet* f = net->facet; f != nullptr; f = f->next) ++n;
        if (n < facets_for_grid) return false;
        entries.clear();
        unfiled.clear();
        everywhere.clear();
        filings = live_filings = 0;
        laid_for = static_cast<std::size_t>(n);
        interval extent[2] = {null_interval, null_interval};
        for (fct_facet* f = net->facet; f != nullptr; f = f->next) {
            interval box[2];
            if (!known_plain_box(box, f)) continue;
            for (int d = 0; d < 2; ++d)
                extent[d] = widened(extent[d], box[d].low, box[d].high);
        }
        // Cells about square: their width from the extent's area, each side
        // at least one cell and at most `longest_side`.
        double span[2] = {0.0, 0.0};
        for (int d = 0; d < 2; ++d) {
            if (interval_is_null(extent[d])) continue;
            low[d] = extent[d].low;
            span[d] = extent[d].high - extent[d].low;
            if (!(span[d] > 0.0) || !std::isfinite(span[d])) span[d] = 0.0;
        }
        const double longer = std::max(span[0], span[1]);
        const double shorter = std::max(std::min(span[0], span[1]), longer / longest_side);
        const double cells_wanted = std::min(static_cast<double>(n) * cells_per_facet, most_cells);
        const double side_width = longer > 0.0 ? std::sqrt(longer * shorter / cells_wanted) : 1.0;
        for (int d = 0; d < 2; ++d) {
            sides[d] = span[d] > 0.0 ? static_cast<int>(std::clamp(std::ceil(span[d] / side_width), 1.0,
                                                                   static_cast<double>(longest_side)))
                                     : 1;
            width[d] = span[d] > 0.0 ? span[d] / sides[d] : 1.0;
        }
        cells.assign(static_cast<std::size_t>(sides[0]) * sides[1], {});
        top = n;
        long long rank = n;
        for (fct_facet* f = net->facet; f != nullptr; f = f->next) {
            facet_entry& e = entries[f];
            e.rank = rank--;
            if (!file(f, e)) {
                e.waiting = true;
                unfiled.push_back(f);
            }
        }
        built = true;
        return true;
    }

    // The facets of the net a search for p must try, in list order: every
    // facet whose box may hold p, and some more. False when the search must
    // try every facet: the net is not plain or small, or p's scales or
    // parameters are not there (or not finite) for the box test to use.
    bool candidates(std::vector<fct_facet*>* out, const fct_fvec* p, const fct_net* searched)
    {
        if (searched != net || !FCT_net_is_plain(net) || !regular(p) || is_null(p->u) || is_null(p->v) ||
            !std::isfinite(p->u) || !std::isfinite(p->v))
            return false;
        double s[2];
        for (int d = 0; d < 2; ++d)
            if (!usable_scale_of(p, d, &s[d])) return false;
        if (!built && !scans_pay_for_grid()) return false;
        if ((!built || entries.size() > growth_for_new_grid * laid_for) && !build()) return false;
        std::vector<fct_facet*>& still = spare;
        still.clear();
        for (fct_facet* f : unfiled) {
            const auto found = entries.find(f);
            if (found == entries.end() || !found->second.waiting) continue;
            if (!file(f, found->second)) still.push_back(f);
        }
        unfiled.swap(still);
        sweep();
        ranked.clear();
        const auto take = [&](fct_facet* f) {
            const auto found = entries.find(f);
            if (found != entries.end()) ranked.emplace_back(found->second.rank, f);
        };
        for (fct_facet* f : unfiled) take(f);
        for (const filed& f : everywhere)
            if (current(f)) take(f.first);
        const double res = RES_linear();
        const double x[2] = {p->u, p->v};
        int from[2], to[2];
        for (int d = 0; d < 2; ++d) {
            const double slack = res / std::fabs(s[d]);
            from[d] = cell(x[d] - slack, d);
            to[d] = cell(x[d] + slack, d);
        }
        for (int i = from[0]; i <= to[0]; ++i)
            for (int j = from[1]; j <= to[1]; ++j)
                for (const filed& f : at(i, j))
                    if (current(f)) take(f.first);
        std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        ranked.erase(std::unique(ranked.begin(), ranked.end()), ranked.end());
        out->clear();
        for (const auto& r : ranked) out->push_back(r.second);
        return true;
    }
};

std::atomic<int> FCT__side_indexes_held{0};

namespace {

fct_facet_search* search_of_net(const fct_net* net)
{
    fct_facet_search* const search = FCT_run_data()->facet_search;
    return search != nullptr && search->net == net ? search : nullptr;
}

indexed_tests side_index_tests(fct_where* found, void** what, fct_fvec* p, fct_facet* facet, fct_net* net, int bit,
                               marked_halfedges* marked)
{
    fct_facet_search* const search = search_of_net(net);
    if (search == nullptr) return indexed_tests::unknown;
    facet_side_index& index = search->index;
    if (index.facet != facet || index.holding || facet->net != net || !FCT_net_is_plain(net) || !regular(p))
        return indexed_tests::unknown;
    // The box test has filled the point's scales when it could.
    const double s[2] = {p->u_scale, p->v_scale};
    const double x[2] = {p->u, p->v};
    double slack[2];
    for (int d = 0; d < 2; ++d) {
        if (!usable_scale(s[d]) || !std::isfinite(x[d])) return indexed_tests::unknown;
        slack[d] = RES_linear() / std::fabs(s[d]);
    }
    std::vector<fct_halfedge*>& near = index.near_sides;
    near.clear();
    for (const side_tree_of_boxes& tree : index.trees) tree.near(&near, x, slack);
    std::sort(near.begin(), near.end());
    near.erase(std::unique(near.begin(), near.end()), near.end());
    // The sides left out answer outside, changing nothing. The walk tests
    // those near in its order and stops at the first that does not; each
    // is tested here first without its reports, so the walk's answer is
    // known where at most one answers other than outside and no other would
    // report.
    fct_halfedge* hit = nullptr;
    std::size_t kept = 0;
    for (fct_halfedge* h : near) {
        if (h->loop == nullptr || h->loop->facet != facet || !walked_side(h)) continue;
        if (DS_traverse_is_set(reinterpret_cast<node*>(h), bit)) continue;
        if (!indexable_side(h)) return indexed_tests::unknown;
        // A side whose twin lies in another loop of the facet is tested by
        // the walk only when it is met before its twin, which is then
        // passed over; the point-on-edge test of the two directions may
        // round apart, so the walk's order decides and the walk runs.
        if (h->other != nullptr && h->other->loop != nullptr && h->other->loop->facet == facet)
            return indexed_tests::unknown;
        fct_line line{&h->backward->vertex->fvec, h->backward, &h->vertex->fvec, h};
        void* w = nullptr;
        line_report report = line_report::none;
        const fct_where r = classify_on_prepared_line(&w, p, &line, "FCT__pspace_point_on_line", &report);
        if (r != FCT_outside_facet) {
            if (hit != nullptr) return indexed_tests::unknown;
            hit = h;
        } else if (report != line_report::none) {
            return indexed_tests::unknown;
        }
        near[kept++] = h;
    }
    near.resize(kept);
    const auto mark = [&](fct_halfedge* h) {
        DS_traverse_set(reinterpret_cast<node*>(h), bit);
        if (h->other != nullptr) DS_traverse_set(reinterpret_cast<node*>(h->other), bit);
        marked->push_back(h);
    };
    *what = nullptr;
    *found = FCT_outside_facet;
    if (hit != nullptr) {
        fct_line line{&hit->backward->vertex->fvec, hit->backward, &hit->vertex->fvec, hit};
        *found = FCT__pspace_point_on_line(what, p, &line, net);
        mark(hit);
        return indexed_tests::tested;
    }
    for (fct_halfedge* h : near) mark(h);
    return indexed_tests::tested;
}

void side_index_walked(fct_facet* facet, fct_net* net, long long sides)
{
    if (sides < facet_side_index::large) return;
    fct_facet_search* const search = search_of_net(net);
    if (search == nullptr || !FCT_net_is_plain(net)) return;
    facet_side_index& index = search->index;
    if (index.holding || index.facet == facet) return;
    // A facet is indexed the second time in a row a search walks it whole,
    // so that one changed between its searches by other than the announced
    // operations is not indexed again at every search.
    if (index.walked_last != facet) {
        index.walked_last = facet;
        return;
    }
    index.build(facet);
}

}  // namespace

void FCT__side_index_facet_forget(const fct_facet* facet)
{
    fct_facet_search* const search = FCT_run_data()->facet_search;
    if (search == nullptr) return;
    facet_side_index& index = search->index;
    if (index.facet == facet && !index.holding) index.forget();
}

bool FCT__side_index_hold(const fct_facet* facet)
{
    if (facet == nullptr) return false;
    fct_facet_search* const search = FCT_run_data()->facet_search;
    if (search == nullptr || search->index.facet != facet || search->index.holding) return false;
    search->index.holding = true;
    return true;
}

void FCT__side_index_release(const fct_facet* facet, bool kept, fct_loop* added)
{
    fct_facet_search* const search = FCT_run_data()->facet_search;
    if (search == nullptr || search->index.facet != facet) return;
    facet_side_index& index = search->index;
    index.holding = false;
    if (!kept) {
        index.forget();
        return;
    }
    if (added == nullptr) return;
    std::vector<side_tree_of_boxes::side> sides;
    if (added->facet != facet || !facet_side_index::sides_of_loop(&sides, added)) {
        index.forget();
        return;
    }
    index.add(std::move(sides));
}

namespace {

fct_where point_in_net(void** what, fct_fvec* p, fct_net* net, fct_halfedge* hint, bool periphery)
{
    *what = nullptr;
    DS_traverse_scope claim;
    if (!claim.claimed()) return FCT_outside_facet;
    const int bit = DS_traverse_current();
    fct_facet* first = nullptr;
    fct_facet* second = nullptr;
    fct_where r = FCT_outside_facet;
    // Every halfedge marked is unmarked again, whichever way the search ends.
    struct unmark_guard {
        marked_halfedges marked;
        int bit;
        ~unmark_guard()
        {
            for (fct_halfedge* h : marked) {
                DS_traverse_unset(reinterpret_cast<node*>(h), bit);
                if (h->other != nullptr) DS_traverse_unset(reinterpret_cast<node*>(h->other), bit);
            }
        }
    } guard{{}, bit};
    if (hint != nullptr) {
        fct_facet* const f1 = hint->loop->facet;
        if (f1->colour != FCT_black) {
            first = f1;
            r = point_in_facet_of_search(what, p, f1, net, periphery, &guard.marked);
            if (r != FCT_outside_facet) return r;
        }
        fct_facet* const f2 = hint->other != nullptr ? hint->other->loop->facet : nullptr;
        if (f2 != nullptr && f2->colour != FCT_black && f2 != f1) {
            second = f2;
            r = point_in_facet_of_search(what, p, f2, net, periphery, &guard.marked);
            if (r != FCT_outside_facet) return r;
        }
    }
    // The facets whose boxes cannot hold p would each answer outside,
    // changing nothing but their boxes' caches: the grid leaves them out.
    const auto tried = [&](fct_facet* f) {
        if (f->colour == FCT_black || f == first || f == second) return false;
        r = point_in_facet_of_search(what, p, f, net, periphery, &guard.marked);
        return r != FCT_outside_facet;
    };
    std::vector<fct_facet*> candidates;
    fct_facet_search* const search = FCT_run_data()->facet_search;
    if (search != nullptr && search->candidates(&candidates, p, net)) {
        for (fct_facet* f : candidates)
            if (tried(f)) return r;
    }
    // The grid hears of the net's changes only from the Euler operations: a
    // facet linked or reshaped any other way is missing from its cells. So a
    // miss is never taken from the grid alone: every facet of the list is
    // tried (the candidates again answer outside, their halfedges already
    // tested), and the answer is the scan's.
    long long scanned = 0;
    const auto count_scan = [&] {
        if (search != nullptr && search->net == net && !search->built) search->scanned += scanned;
    };
    for (fct_facet* f = net->facet; f != nullptr; f = f->next, ++scanned)
        if (tried(f)) {
            count_scan();
            return r;
        }
    count_scan();
    *what = nullptr;
    return FCT_outside_facet;
}

}  // namespace

const interval* FCT_pspace_facet_box(fct_facet* facet)
{
    if (!interval_is_null(facet->p_box[0])) return facet->p_box;
    const fct_net* net = facet->net;
    fct_loop* const outer = facet->loop;
    if (outer == nullptr || outer->halfedge == nullptr) return facet->p_box;
    if (FCT_net_is_plain(net)) {
        plain_facet_box(facet, nullptr);
        return facet->p_box;
    }
    fct_fvec reference = loop_reference(outer);
    interval box[2] = {null_interval, null_interval};
    for (fct_loop* loop = facet->loop; loop != nullptr; loop = loop->next) {
        walk_loop(loop, [&](fct_halfedge* h) {
            // The vertex takes the period nearest the reference; a vertex on
            // the seam of a closed, non-periodic direction is shared by the
            // facets at both ends of the range, so it moves to the other end
            // only in the copy that the box is made of.
            // Only the parameters of the copy are read: they alone are
            // copied, which keeps the walk over a large facet cheap.
            fct_fvec* const vertex = &h->vertex->fvec;
            complete(vertex, &h->forward->vertex->fvec, "FCT_pspace_facet_box");
            double copy[2] = {vertex->u, vertex->v};
            align_parm(copy[0], reference.u, net, 0);
            align_parm(copy[1], reference.v, net, 1);
            for (int d = 0; d < 2; ++d)
                if (interval_is_null(closed_range(net, d))) parm(vertex, d) = copy[d];
            for (int d = 0; d < 2; ++d) box[d] = widened(box[d], copy[d], copy[d]);
        });
    }
    facet->p_box[0] = box[0];
    facet->p_box[1] = box[1];
    return facet->p_box;
}

const interval* FCT__pspace_ext_thread_box(interval box[2], double* u_scale, double* v_scale, fct_thread* thread,
                                           fct_knot* start, fct_knot* end, int fin, bool update_fin)
{
    static constexpr const char* routine = "FCT__pspace_ext_thread_box";
    fct_fin& entry = thread->fins[fin];
    box[0] = update_fin ? entry.p_box[0] : null_interval;
    box[1] = update_fin ? entry.p_box[1] : null_interval;
    const fct_knot* const first = thread->first_knot;
    if (update_fin && first != nullptr &&
        (first->next == thread->last_knot || (first->next != nullptr && first->next->next == thread->last_knot)))
        return box;
    *u_scale = *v_scale = NULL_DOUBLE;
    if (start == nullptr) return box;
    if (!regular(&start->evals[fin].fvec) && start != end) start = start->next;
    if (start == nullptr) return box;
    fct_fvec reference = start->evals[fin].fvec;
    const fct_net* net = entry.net;
    int steps = 0;
    for (fct_knot* k = start; k != nullptr && k->prev != end && ++steps < ring_step_cap; k = k->next) {
        if (update_fin && k == thread->last_knot) break;
        fct_fvec* f = &k->evals[fin].fvec;
        if (net != nullptr) align(f, &reference, net);
        for (int d = 0; d < 2; ++d) box[d] = widened(box[d], parm(f, d), parm(f, d));
        const double su = scale(f, 0, routine), sv = scale(f, 1, routine);
        if (!is_null(su) && (is_null(*u_scale) || su < *u_scale)) *u_scale = su;
        if (!is_null(sv) && (is_null(*v_scale) || sv < *v_scale)) *v_scale = sv;
    }
    if (update_fin) {
        entry.p_box[0] = box[0];
        entry.p_box[1] = box[1];
        if (is_null(entry.min_u_scale) || (!is_null(*u_scale) && *u_scale < entry.min_u_scale))
            entry.min_u_scale = *u_scale;
        if (is_null(entry.min_v_scale) || (!is_null(*v_scale) && *v_scale < entry.min_v_scale))
            entry.min_v_scale = *v_scale;
    }
    return box;
}

const interval* FCT__pspace_fin_box(interval box[2], double* u_scale, double* v_scale, fct_thread* thread, int fin)
{
    fct_fin& entry = thread->fins[fin];
    if (!interval_is_null(entry.p_box[0])) {
        box[0] = entry.p_box[0];
        box[1] = entry.p_box[1];
        *u_scale = entry.min_u_scale;
        *v_scale = entry.min_v_scale;
        return box;
    }
    fct_knot* const start = thread->first_knot != nullptr ? thread->first_knot->next : nullptr;
    fct_knot* const end = thread->last_knot != nullptr ? thread->last_knot->prev : nullptr;
    return FCT__pspace_ext_thread_box(box, u_scale, v_scale, thread, start, end, fin, true);
}

fct_where FCT__pspace_point_on_line(void** what, fct_fvec* point, fct_line* line, fct_net* net)
{
    prepare_line(line, net, "FCT__pspace_point_on_line");
    for (int d = 0; d < 2; ++d)
        if (!singular_in(point, d))
            centre_pair(parm(line->start, d), parm(line->end, d), parm(point, d), net, d);
    return point_on_prepared_line(what, point, line, "FCT__pspace_point_on_line");
}

int FCT__pspace_line_x_line(fct_x_locn x[2], fct_line* a, fct_line* b, fct_net* net, bool after_two)
{
    static constexpr const char* routine = "FCT__pspace_line_x_line";
    prepare_line(a, net, routine);
    prepare_line(b, net, routine);
    for (int d = 0; d < 2; ++d) {
        const double per = period(net, d);
        if (is_null(per) || per == 0.0) continue;
        const double k = std::floor(((parm(b->start, d) + parm(b->end, d)) - (parm(a->start, d) + parm(a->end, d))) /
                                        2.0 / per +
                                    0.5);
        parm(a->start, d) += k * per;
        parm(a->end, d) += k * per;
    }
    const double res = RES_linear();
    for (int d = 0; d < 2; ++d) {
        if (singular_in(a->start, d) || singular_in(a->end, d) || singular_in(b->start, d) ||
            singular_in(b->end, d))
            continue;
        const double ss = scale(a->start, d, routine), se = scale(a->end, d, routine);
        if (!usable_scale(ss) || !usable_scale(se)) continue;
        const double as = parm(a->start, d), ae = parm(a->end, d);
        const double lo = std::min(as - res / ss, ae - res / se), hi = std::max(as + res / ss, ae + res / se);
        const double blo = std::min(parm(b->start, d), parm(b->end, d));
        const double bhi = std::max(parm(b->start, d), parm(b->end, d));
        if (hi < blo || bhi < lo) return 0;
    }
    int n = end_contacts(x, a, b, pspace_end_test, nullptr);
    if (n == -2 || n == 1) return 2;
    int none_found = 0;
    if (n == 2) {
        if (!after_two) return 3;
        n = 0;
        none_found = 3;
    }
    const double au = a->end->u - a->start->u, av = a->end->v - a->start->v;
    const double bu = b->end->u - b->start->u, bv = b->end->v - b->start->v;
    const double la = std::hypot(au, av), lb = std::hypot(bu, bv);
    if (la <= small_real || lb <= small_real) return 4;
    const double da[2] = {au / la, av / la}, db[2] = {bu / lb, bv / lb};
    const double c = da[0] * db[1] - da[1] * db[0];
    if (std::fabs(c) > RES_angular()) {
        const double s = ((b->start->u - a->start->u) * db[1] - (b->start->v - a->start->v) * db[0]) / c;
        const double xu = a->start->u + s * da[0], xv = a->start->v + s * da[1];
        const auto along = [](const double dir[2], double u, double v) { return dir[0] * u + dir[1] * v; };
        const double xa = along(da, xu, xv), xb = along(db, xu, xv);
        if (along(da, a->start->u, a->start->v) < xa && xa < along(da, a->end->u, a->end->v) &&
            along(db, b->start->u, b->start->v) < xb && xb < along(db, b->end->u, b->end->v)) {
            if (!FCT_fvec_at_parms(&x[n].fvec, xu, xv, net->surface, false)) return 4;
            x[n].a_where = FCT_on_edge;
            x[n].a_what = a->end_owner;
            x[n].b_where = FCT_on_edge;
            x[n].b_what = b->end_owner;
            return 1;
        }
    }
    return none_found;
}

bool FCT__pspace_line_is_between(fct_fvec* o, fct_fvec* a, fct_fvec* t, fct_fvec* b, fct_net* net)
{
    if (regular(o)) {
        for (fct_fvec* x : {a, t, b}) {
            complete(x, o, "FCT__pspace_line_is_between");
            align(x, o, net);
        }
        const auto angle = [&](const fct_fvec* p, const fct_fvec* q) {
            const double p0 = p->u - o->u, p1 = p->v - o->v, q0 = q->u - o->u, q1 = q->v - o->v;
            const double ap = RES_angular();
            if (std::hypot(p0, p1) <= ap || std::hypot(q0, q1) <= ap) {
                ERR_report("FCT", label, "FCT__pspace_line_is_between", ERR_mild_internal, 0,
                           "Test point is at end of line");
                return 0.0;
            }
            double r = std::atan2(p0 * q1 - p1 * q0, p0 * q0 + p1 * q1);
            if (net->sense == '-') r = -r;
            if (r < 0) r += two_pi;
            return r;
        };
        const double alpha = angle(a, t);
        const double beta = angle(a, b);
        return alpha > beta;
    }
    align(a, b, net);
    align(t, a, net);
    const int d = o->singular == 'u' ? 0 : 1;
    return std::min(parm(a, d), parm(b, d)) <= parm(t, d) && parm(t, d) <= std::max(parm(a, d), parm(b, d));
}

int FCT__pspace_dizzy_of_loop(fct_fvec* point, fct_loop* loop)
{
    const fct_net* net = loop->facet->net;
    if (loop->halfedge == nullptr) return 0;
    const double sign = net->sense == '-' ? -1.0 : 1.0;
    int crossings = 0;
    if (FCT_net_is_plain(net) && plain_loop_crossings(&crossings, point, loop)) return static_cast<int>(sign) * crossings;
    fct_fvec reference = loop_reference(loop);
    align(point, &reference, net);
    // Every segment is prepared in walk order (preparing rewrites the
    // vertices' parameters); the winding is then counted by crossings when
    // that count is certain to equal the rounded sum of the segments'
    // angles, and summed angle by angle otherwise.
    thread_local winding_walk walk;
    walk.start(point);
    walk_loop(loop, [&](fct_halfedge* h) {
        const segments s = prepare_segment(h, &reference, net, "FCT__pspace_dizzy_of_loop");
        walk.add(s.s0, s.e0);
        if (s.second) walk.add(s.s1, s.e1);
    });
    if (walk.certain()) return static_cast<int>(sign) * walk.count.crossings;
    double sum = 0.0;
    for (const auto& o : walk.offsets) sum += sign * angle_between(o[0], o[1], o[2], o[3], "FCT__pspace_dizzy_of_loop");
    return static_cast<int>(std::floor(sum / two_pi + 0.5));
}

int FCT__pspace_loop_is_exterior(fct_loop* loop, bool fine)
{
    const fct_net* net = loop->facet->net;
    if (loop->halfedge == nullptr) return 2;
    fct_fvec reference = loop_reference(loop);
    double sum = 0.0;
    walk_loop(loop, [&](fct_halfedge* h) {
        const segments s = prepare_segment(h, &reference, net, "FCT__pspace_loop_is_exterior");
        sum += s.s0[0] * s.e0[1] - s.s0[1] * s.e0[0];
        if (s.second) sum += s.s1[0] * s.e1[1] - s.s1[1] * s.e1[0];
    });
    const bool zero = fine ? std::fabs(sum) <= small_real : std::fabs(sum) < RES_angular();
    if (zero) {
        ERR_report("FCT", label, "FCT__pspace_loop_is_exterior", ERR_warning, 0, "Loop $p has zero normal\n $fct_loop\n",
                   loop, loop);
        return 2;
    }
    return (sum > 0) != (net->sense == '+') ? 1 : 0;
}

fct_where FCT__pspace_point_in_facet(void** what, fct_fvec* point, fct_facet* facet, fct_loop* left_out)
{
    *what = nullptr;
    int first_dizzy = 0;
    const bool known = box_with_first_dizzy(&first_dizzy, point, facet) && facet->loop != left_out;
    if (!inside_facet_box(point, facet, "FCT__pspace_point_in_facet")) return FCT_outside_facet;
    return winding_test(what, point, facet, left_out, false, known ? &first_dizzy : nullptr);
}

namespace {

// The sides of a loop of a plain net as `plain_loop_reading` reads them
// (each from E's parameters to F's), for counting the ray crossings about
// many points: a side whose two ends lie both well above or both well below
// a point (more than the crossings' angular resolution, here 4 times it)
// neither crosses the point's ray nor makes the count doubtful, so only the
// sides of the band of bands holding the point's v are read. Usable only
// where the reading of the whole walk is certain but for the point: every
// evaluation complete, the ring unbroken and closed, and the parameters
// small enough that no product the count takes overflows.
struct plain_loop_sides {
    bool usable = false;
    std::vector<std::array<double, 4>> sides;
    double low = 0.0, band = 0.0, largest = 0.0;
    std::vector<std::vector<int>> bands;

    static constexpr double parameter_limit = 1e100;

    int band_of(double v) const
    {
        const double x = (v - low) / band;
        if (!(x > 0.0)) return 0;
        const double last = static_cast<double>(bands.size() - 1);
        return x >= last ? static_cast<int>(bands.size() - 1) : static_cast<int>(x);
    }

    void build(fct_loop* loop)
    {
        usable = false;
        bool any = false, failed = false;
        double first_start[2] = {0.0, 0.0}, last_end[2] = {0.0, 0.0};
        walk_loop_while(loop, [&](fct_halfedge* h) {
            if (h->backward == nullptr) return !(failed = true);
            const fct_fvec* const e = &h->backward->vertex->fvec;
            const fct_fvec* const f = &h->vertex->fvec;
            if (!complete_already(e) || !complete_already(f)) return !(failed = true);
            if (!any) {
                first_start[0] = e->u;
                first_start[1] = e->v;
                any = true;
            } else if (last_end[0] != e->u || last_end[1] != e->v) {
                return !(failed = true);
            }
            last_end[0] = f->u;
            last_end[1] = f->v;
            for (double x : {e->u, e->v, f->u, f->v})
                if (!(std::fabs(x) <= parameter_limit)) return !(failed = true);
            sides.push_back({e->u, e->v, f->u, f->v});
            return true;
        });
        if (failed || !any || last_end[0] != first_start[0] || last_end[1] != first_start[1]) return;
        double high = sides.front()[1];
        low = high;
        for (const auto& s : sides) {
            low = std::min({low, s[1], s[3]});
            high = std::max({high, s[1], s[3]});
            largest = std::max({largest, std::fabs(s[1]), std::fabs(s[3])});
        }
        // Each side goes in every band it comes within the margin of; a
        // point's band is found by the same monotone rounding, so a side left
        // out of it lies farther from the point than the margin less the
        // rounding of the differences.
        const double margin = 4.0 * RES_angular() + 1e-9 * (1.0 + largest);
        const int count = static_cast<int>(std::clamp<std::size_t>(sides.size() / 4, 1, 4096));
        band = (high - low) / count;
        if (!(band > 0.0)) band = 1.0;
        bands.assign(count, {});
        for (int k = 0; k < static_cast<int>(sides.size()); ++k) {
            const auto& s = sides[k];
            const int from = band_of(std::min(s[1], s[3]) - margin);
            const int to = band_of(std::max(s[1], s[3]) + margin);
            for (int b = from; b <= to; ++b) bands[b].push_back(k);
        }
        usable = true;
    }

    // The crossings about p as the reading counts them; false where the
    // count is doubtful or the point is out of the range served.
    bool crossings(int* out, const fct_fvec* p) const
    {
        if (!usable) return false;
        const double pu = p->u, pv = p->v;
        if (!(std::fabs(pu) <= parameter_limit) || !(std::fabs(pv) <= 1e3 * (1.0 + largest))) return false;
        const double clear = 4.0 * RES_angular();
        ray_crossings count;
        for (const int k : bands[band_of(pv)]) {
            const auto& s = sides[k];
            const double a1 = s[1] - pv, b1 = s[3] - pv;
            if ((a1 > clear && b1 > clear) || (a1 < -clear && b1 < -clear)) continue;
            count.add(s[0] - pu, a1, s[2] - pu, b1);
            if (count.doubtful) return false;
        }
        *out = count.crossings;
        return true;
    }
};

}  // namespace

void FCT__pspace_points_in_facet(fct_where* where, fct_fvec* const* points, int n, fct_facet* facet)
{
    plain_loop_sides sides;
    bool tried = false;
    for (int k = 0; k < n; ++k) {
        fct_fvec* const point = points[k];
        void* what = nullptr;
        int first_dizzy = 0;
        const bool known = box_with_first_dizzy(&first_dizzy, point, facet);
        if (!inside_facet_box(point, facet, "FCT__pspace_point_in_facet")) {
            where[k] = FCT_outside_facet;
            continue;
        }
        // One loop: the winding test reads only the first loop's dizzy,
        // from its crossings where they are certain.
        fct_loop* const loop = facet->loop;
        if (!known && loop != nullptr && loop->next == nullptr && loop->halfedge != nullptr &&
            FCT_net_is_plain(facet->net)) {
            if (!tried) {
                sides.build(loop);
                tried = true;
            }
            int crossings = 0;
            if (sides.crossings(&crossings, point)) {
                const int w = (facet->net->sense == '-' ? -1 : 1) * crossings;
                where[k] = w == 0 ? FCT_outside_facet : FCT_inside_facet;
                continue;
            }
        }
        where[k] = winding_test(&what, point, facet, nullptr, false, known ? &first_dizzy : nullptr);
    }
}

fct_where FCT__pspace_pt_in_facet_periph(void** what, fct_fvec* point, fct_facet* facet)
{
    *what = nullptr;
    int first_dizzy = 0;
    const bool known = box_with_first_dizzy(&first_dizzy, point, facet);
    if (!inside_facet_box(point, facet, "FCT__pspace_pt_in_facet_periph")) return FCT_outside_facet;
    return winding_test(what, point, facet, nullptr, true, known ? &first_dizzy : nullptr);
}

fct_where FCT__pspace_point_in_net(void** what, fct_fvec* point, fct_net* net, fct_halfedge* hint)
{
    return point_in_net(what, point, net, hint, false);
}

fct_where FCT__pspace_point_in_net_periph(void** what, fct_fvec* point, fct_net* net, fct_halfedge* hint)
{
    return point_in_net(what, point, net, hint, true);
}

FCT_facet_search_scope::FCT_facet_search_scope(fct_net* net)
    : previous_(FCT_run_data()->facet_search), own_(new fct_facet_search)
{
    // The changes made while this scope lives are not told to the one it
    // hides: that one's index goes.
    if (previous_ != nullptr) previous_->index.forget();
    own_->net = net;
    FCT_run_data()->facet_search = own_;
}

FCT_facet_search_scope::~FCT_facet_search_scope()
{
    FCT_run_data()->facet_search = previous_;
    delete own_;
}

std::size_t FCT_facet_search_scope::grid_cells() const { return own_->built ? own_->cells.size() : 0; }

bool FCT_facet_search_scope::indexes_sides_of(const fct_facet* facet) const
{
    return facet != nullptr && own_->index.facet == facet;
}

void FCT__facet_search_made(fct_facet* facet)
{
    fct_facet_search* const search = FCT_run_data()->facet_search;
    if (search != nullptr && search->built && facet->net == search->net) search->made(facet);
}

void FCT__facet_search_killed(fct_facet* facet)
{
    fct_facet_search* const search = FCT_run_data()->facet_search;
    if (search != nullptr && search->built) search->killed(facet);
}

void FCT__facet_search_changed(fct_facet* facet)
{
    fct_facet_search* const search = FCT_run_data()->facet_search;
    if (search != nullptr && search->built) search->changed(facet);
}
