// The general buffer march of PE, B- and SP-curves: a first chain of nodes
// (the start, the curve's own break parameters, the end), refined interval
// by interval at an off-centre test point until every interval meets the
// controls, then written out with equal parameter sub-steps.
//
// Invariants:
// - Nodes run in marching order; an interval that is done is never split
//   again; a split inserts the test point after the interval's first node.
// - At most 50 blocks of 20 nodes (100 while refining a B-curve of more
//   than 1000 control points); beyond that the march ends with
//   `MAR_too_many_steps`.
// - Every node's point was evaluated: a failed evaluation anywhere ends the
//   march with `MAR_failure`, never an unset point in the output.
// - Everything but the output is allocated between two temporary marks and
//   freed together before returning.
#include "kernel/solve/mar.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/cns.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr const char* module_name = "MAR";
constexpr const char* file_label = "MAR_GENERAL_BUFFER";
constexpr int nodes_per_block = 20;
constexpr int block_limit = 50;
constexpr int large_block_limit = 100;
constexpr int stack_breaks = 10;
// A new interval starts at depth 1, and both halves of a split take the raised depth. It can
// therefore be halved ten times in a row, into at most 1024 pieces, which bounds the refinement.
constexpr int split_depth_limit = 10;
constexpr double split_ratio = 7.5;

int type_of(const node* n) { return DS_node_type(n); }

}  // namespace

// The summary of one buffer march.
struct MAR_curve_analysis {
    // Zero in any of the three control tolerances switches its test off in the refinement.
    double chordal_tol;
    double angular_tol;
    double max_step;
    bool sense_plus;
    // The exact length of the output: the start point plus the sub-steps of the accepted
    // intervals. The output is allocated from this count, so it must agree with what fill_buffer
    // writes.
    int point_count;
    int block_count;
    // NULL_DOUBLE here and in the next two fields means the caller did not ask for the figure.
    // Otherwise it starts at 0 and holds the largest value found.
    double chordal_error;
    double angular_error;
    double step_length;
    // Tells a full node store from a failed evaluation, since both come back as false from the
    // helpers.
    bool too_many;
    double tol;
};

// A node of the chain.
struct MAR_curve_node {
    MAR_curve_node* next;
    // Describes the interval from this node to the next one, as do nsub and depth. On the last
    // node these three have no interval to describe.
    unsigned char done;
    double t;
    vector point;
    vector derivative;
    // The squared radius of curvature, not the curvature: large where the curve is nearly
    // straight, small where it bends tightly.
    double curvature_measure;
    int nsub;
    int depth;
};

namespace {

// The node store: blocks of 20, the first one inline.
struct node_store {
    MAR_curve_node first_block[nodes_per_block];
    // Points into the object itself while the first block is in use, so a copied store would go on
    // writing into the original's block.
    MAR_curve_node* block = first_block;
    int count_in_block = 0;
};

// Hands out the next free slot, opening a new block when the current one is full. Blocks do not
// move, so node pointers stay valid as the store grows. Null means the limit is reached, and
// too_many is then set.
MAR_curve_node* take_node(node_store& store, MAR_curve_analysis& summary, int limit)
{
    if (store.count_in_block == nodes_per_block) {
        if (summary.block_count >= limit) {
            summary.too_many = true;
            return nullptr;
        }
        store.block = static_cast<MAR_curve_node*>(
            DS_alloc(nodes_per_block * static_cast<int>(sizeof(MAR_curve_node)), 2, nullptr));
        ++summary.block_count;
        store.count_in_block = 0;
    }
    MAR_curve_node* n = &store.block[store.count_in_block++];
    *n = {nullptr, 0, NULL_DOUBLE, null_vector, null_vector, NULL_DOUBLE, 0, 0};
    return n;
}

// Takes the part of the second derivative square to the first, divides by the squared speed to get
// the curvature vector, and returns one over its squared length. A circle of radius 2 run at unit
// angular speed has speed_sq 4 and k_sq 4/16 = 0.25, giving 4, the radius squared. A vanishing
// speed or curvature gives RES_size() instead of a division by nearly zero.
double curvature_measure(const vector* d, double tol)
{
    const double size = RES_size();
    const double speed_sq = dot(d[1], d[1]);
    if (speed_sq <= tol * tol) return size;
    const vector k = (1.0 / speed_sq) * (d[2] - (dot(d[1], d[2]) / speed_sq) * d[1]);
    const double k_sq = dot(k, k);
    return k_sq > tol * tol ? 1.0 / k_sq : size;
}

// Evaluates the node at t: the point, and with `derivatives` the first
// derivative and the curvature measure. False when the curve fails there.
bool evaluate_node(MAR_curve_node* n, node* curve, double t, bool derivatives, double tol)
{
    cvec c{};
    // Answers 1 and 2 leave the derivatives they could not make unwritten:
    // those read as zero.
    vector d[3] = {null_vector, {0, 0, 0}, {0, 0, 0}};
    const int status = QCU_cvec_at_parm(&c, derivatives ? d : nullptr, derivatives ? 2 : 0, t, curve);
    // The node is untouched on this path, so the caller must not link or copy it.
    if (status == 4) return false;
    n->t = t;
    n->point = c.pvec;
    if (derivatives) {
        n->derivative = d[1];
        n->curvature_measure = curvature_measure(d, tol);
    }
    return true;
}

double length(vector v) { return std::sqrt(dot(v, v)); }

bool relatively_at_least(double value, double bound) { return value >= bound || RES_equal_relative(value, bound); }

}  // namespace

void analysis_tolerances(cvec*, cvec*, MAR_controls* controls, MAR_curve_analysis* summary)
{
    if (controls == nullptr) {
        summary->chordal_tol = 0.0;
        summary->angular_tol = 0.4;
        summary->max_step = 0.0;
        return;
    }
    summary->chordal_tol = controls->chordal_tol == NULL_DOUBLE ? 0.0 : controls->chordal_tol;
    summary->angular_tol = controls->angular_tol == NULL_DOUBLE ? 0.4 : controls->angular_tol;
    summary->max_step = controls->max_step == NULL_DOUBLE ? 0.0 : controls->max_step;
}

// Bounds the second derivative of the cubic that matches both end points and end derivatives. It
// is linear in the parameter, so its largest length is at one of the ends, a or b. For x = t*t on
// 0 to 1, with P 0 and 1 and D 0 and 2, both come to 2. A tiny delta skips the division, which
// would blow rounding errors up.
double hermite_second_derivative(double t0, double t1, vector P0, vector D0, vector P1, vector D1)
{
    const double delta = t1 - t0;
    const vector a = 6.0 * (P1 - P0) - delta * (4.0 * D0 + 2.0 * D1);
    const vector b = 6.0 * (P0 - P1) + delta * (2.0 * D0 + 4.0 * D1);
    const double largest = std::max(length(a), length(b));
    return delta * delta > RES_relative ? largest / (delta * delta) : largest;
}

namespace {

struct analysis {
    node* curve = nullptr;
    MAR_curve_analysis summary{};
    node_store store;
    MAR_curve_node* first = nullptr;
    bool refine = true;
    int refine_block_limit = block_limit;
};

// Appends a node at t after `last`; false when the store is full or the
// curve fails at t.
bool append_node(analysis& a, MAR_curve_node*& last, double t, bool derivatives, int depth)
{
    MAR_curve_node* n = take_node(a.store, a.summary, block_limit);
    if (n == nullptr) return false;
    if (!evaluate_node(n, a.curve, t, derivatives, a.summary.tol)) return false;
    n->depth = depth;
    if (last == nullptr) a.first = n;
    else last->next = n;
    last = n;
    return true;
}

// Fixes the marching range, reads the controls and builds the first chain. It clears a.refine when
// the error figures stored with the curve already satisfy the controls, and then the chain itself
// is the result. It relies on summary.tol having been set by the caller.
bool analyse_curve(analysis& a, cvec* start, cvec* end, MAR_controls* controls, const MAR_buffer_request* request)
{
    MAR_curve_analysis& s = a.summary;
    node* curve = start->curve;
    a.curve = curve;
    const bool is_b = type_of(curve) == B_CURVE_nt;
    const bool is_sp = type_of(curve) == SP_CURVE_nt;
    s.sense_plus = MAR__sense_of(curve) > 0;
    const int klass = QCU_classify_curve(curve);
    const bool closed = klass == QCU_periodic || klass == QCU_closed;
    QCU_p_space_class space{};
    space.range = null_interval;
    space.start = 3;
    QCU_classify_p_space(&space, curve);
    const double lo = space.range.low, hi = space.range.high;
    const double ap = RES_angular();

    QCU_parameterise_cvec(start, 1);
    QCU_parameterise_cvec(end, 1);
    double t0 = start->t, t1 = end->t;
    if (t0 == NULL_DOUBLE || t1 == NULL_DOUBLE) {
        ERR_report(module_name, file_label, "analyse_curve", ERR_mild_internal, 0, "Failed to parametrise boundary cvecs");
        return false;
    }
    const bool ends_meet = MAR__points_coincide(start->pvec, end->pvec, s.tol);
    const bool periodic = space.start == QCU_periodic && lo != NULL_DOUBLE && hi != NULL_DOUBLE;
    const double period = periodic ? hi - lo : 0.0;
    // Coinciding ends on a periodic curve mean one full turn. Otherwise t1 is moved by one period
    // so that it lies ahead of t0 in marching order. With range 0 to 10, going forward from 8 to 3
    // turns t1 into 13.
    if (periodic) {
        if (ends_meet) t1 = s.sense_plus ? t0 + period : t0 - period;
        if (s.sense_plus && t1 < t0) t1 += period;
        if (!s.sense_plus && t1 > t0) t1 -= period;
    } else if (closed && ends_meet && lo != NULL_DOUBLE && hi != NULL_DOUBLE) {
        // On a closed curve that is not periodic, both ends of the range give the seam point, so
        // the parameters found for the two coinciding ends cannot be relied on to span the curve.
        // The whole range is taken instead.
        t0 = s.sense_plus ? lo : hi;
        t1 = s.sense_plus ? hi : lo;
    }

    analysis_tolerances(start, end, controls, &s);
    // Both counts must be set before the first node is taken: one point for the start, which no
    // interval adds, and one block for the inline one.
    s.point_count = 1;
    s.block_count = 1;
    s.chordal_error = request != nullptr && request->chordal_error ? 0.0 : NULL_DOUBLE;
    s.angular_error = request != nullptr && request->angular_error ? 0.0 : NULL_DOUBLE;
    s.step_length = request != nullptr && request->step_length ? 0.0 : NULL_DOUBLE;
    s.too_many = false;

    const CU_TREE_s* tree = nullptr;
    const SP_CHART_s* chart = nullptr;
    if (is_b) {
        auto* b = reinterpret_cast<B_CURVE_s*>(curve);
        // The tree is built here only for permanent curves. A B-curve left without a tree of at
        // least two branches starts from the plain three-node chain below.
        if (DS_node_permanence(curve) == DS_permanent && (b->data == nullptr || b->data->tree == nullptr))
            CNS_ensure_curve_tree(curve, 7);
        if (b->data != nullptr && b->data->tree != nullptr && b->data->tree->n_branches >= 2) tree = b->data->tree;
        if (QCU_b_curve_n_vertices(b) > 1000) a.refine_block_limit = large_block_limit;
    } else if (is_sp) {
        auto* sp = reinterpret_cast<SP_CURVE_s*>(curve);
        if (sp->chart == nullptr) CNS_sp_ensure_chart(sp);
        chart = sp->chart;
    }

    MAR_curve_node* last = nullptr;
    if (tree == nullptr && chart == nullptr) {
        a.refine = true;
        // The middle node is off centre for the same reason as the later test points: an S-shaped
        // curve can cross its chord exactly halfway and look straight there. From 0 to 1 it lies
        // at 0.56.
        return append_node(a, last, t0, true, 1) && append_node(a, last, 0.56 * t1 + 0.44 * t0, true, 1) &&
               append_node(a, last, t1, true, 0);
    }

    const double curve_chordal = tree != nullptr ? tree->chordal_error : chart->chordal_error;
    const double curve_angular = tree != nullptr ? tree->angular_error : chart->angular_error;
    const bool angular_met = s.angular_tol < 1e-6 || relatively_at_least(s.angular_tol, curve_angular);
    const bool chordal_met = s.chordal_tol < s.tol || relatively_at_least(s.chordal_tol, curve_chordal);
    // No step length is stored with the tree or chart as used here. A step limit, or a request for
    // the step length, therefore forces refinement, where accept_interval works it out.
    const bool step_met = s.max_step < s.tol && !(request != nullptr && request->step_length);
    a.refine = !(angular_met && chordal_met && step_met);

    // The break list: lo, the tree's split parameters, hi; or the chart's
    // parameters.
    int capacity = 0;
    // Two extra places are for lo and hi around the split parameters. Up to 8 branches fit the
    // stack array; a longer list goes to temporary memory, released with the marks.
    if (tree != nullptr) capacity = tree->n_branches + 2;
    else capacity = std::max(0, std::min(chart->chart_count, DS_variable_length(chart)));
    double stack_array[stack_breaks];
    double* breaks = capacity > stack_breaks
                         ? static_cast<double*>(DS_alloc(capacity * static_cast<int>(sizeof(double)), 2, nullptr))
                         : stack_array;
    int n_breaks = 0;
    if (tree != nullptr) {
        breaks[n_breaks++] = lo;
        collect_split_parms(breaks, tree, &n_breaks, 0);
        breaks[n_breaks++] = hi;
    } else {
        const hvec* hvecs = GDS_hvecs(const_cast<SP_CHART_s*>(chart)->hvec);
        for (int i = 0; i < capacity; ++i) breaks[n_breaks++] = hvecs[i].t;
    }

    const bool with_derivatives = a.refine;
    if (!append_node(a, last, t0, with_derivatives, 1)) return false;
    // Breaks within the angular resolution of t0 or t1 are dropped, because the end nodes already
    // stand there and a near-duplicate would make an interval of almost no length.
    auto strictly_inside = [&](double t) {
        return s.sense_plus ? (t > t0 + ap && t < t1 - ap) : (t < t0 - ap && t > t1 + ap);
    };
    if (s.sense_plus) {
        for (int i = 0; i < n_breaks; ++i)
            if (strictly_inside(breaks[i]) && !append_node(a, last, breaks[i], with_derivatives, 1)) return false;
        // The range runs past the seam, so the list is walked again one period on. Index 0 is left
        // out: with a tree, lo plus the period is hi, which the first walk covered. With breaks 0,
        // 2, 5, 10 and a march from 8 to 13, the walks add 10 and then 12, and stop at 15.
        if (periodic && t1 > hi + ap)
            for (int i = 1; i < n_breaks && breaks[i] + period < t1; ++i)
                if (strictly_inside(breaks[i] + period) &&
                    !append_node(a, last, breaks[i] + period, with_derivatives, 1))
                    return false;
    } else {
        for (int i = n_breaks - 1; i >= 0; --i)
            if (strictly_inside(breaks[i]) && !append_node(a, last, breaks[i], with_derivatives, 1)) return false;
        // The same second walk backwards, one period down, leaving out the last entry because for
        // a tree hi minus the period is lo.
        if (periodic && t1 < lo - ap)
            for (int i = n_breaks - 2; i >= 0 && breaks[i] - period > t1; --i)
                if (strictly_inside(breaks[i] - period) &&
                    !append_node(a, last, breaks[i] - period, with_derivatives, 1))
                    return false;
    }
    if (!append_node(a, last, t1, with_derivatives, 0)) return false;

    if (!a.refine) {
        int count = 0;
        for (MAR_curve_node* n = a.first; n != nullptr; n = n->next) ++count;
        // Without refinement no interval is subdivided, so the nodes are the output points and
        // their number replaces the initial 1.
        s.point_count = count;
        if (s.chordal_error != NULL_DOUBLE) {
            s.chordal_error = curve_chordal;
            if (count < 4)
                s.chordal_error = std::min(curve_chordal, std::sin(curve_angular) * length(start->pvec - end->pvec));
        }
        if (s.angular_error != NULL_DOUBLE) s.angular_error = curve_angular;
    }
    return true;
}

// Accepts the interval from r with `ratio` sub-steps and keeps the maxima.
void accept_interval(MAR_curve_analysis& s, MAR_curve_node* r, double ratio, double theta, double chord,
                     double path)
{
    r->done = 1;
    // Rounds up, so the sub-steps are no longer than the tests asked for: a ratio of 2.1 gives 3.
    // The lower bound keeps at least one step for a straight interval whose ratio is 0.
    r->nsub = std::max(1, static_cast<int>(std::ceil(ratio)));
    s.point_count += r->nsub;
    if (s.chordal_error != NULL_DOUBLE) {
        // Treats the interval as a circular arc: chord / (2 sin(theta/2)) is its radius, and the
        // factor 1 - cos(theta/2) makes that the height of the arc over its chord, then divided by
        // the ratio. A quarter circle of radius 1 has height 0.293, so a ratio of 2 gives 0.146.
        // Almost no turning is taken as 0, which avoids dividing by a zero sine.
        double e = theta <= s.tol ? 0.0 : (1 - std::cos(theta / 2)) * chord / (2 * ratio * std::sin(theta / 2));
        if (s.chordal_tol != 0.0) e = std::min(e, s.chordal_tol);
        s.chordal_error = std::max(s.chordal_error, e);
    }
    if (s.angular_error != NULL_DOUBLE) {
        double e = theta <= s.tol ? 0.0 : theta;
        if (s.angular_tol != 0.0) e = std::min(e, s.angular_tol);
        s.angular_error = std::max(s.angular_error, e);
    }
    if (s.step_length != NULL_DOUBLE) {
        double e = 1.2 * path / ratio;
        if (s.max_step != 0.0) e = std::min(e, s.max_step);
        s.step_length = std::max(s.step_length, e);
    }
}

// Judges the interval from r to its successor and either accepts it or inserts the test point
// after r. Both end nodes must hold derivatives, which the chain has whenever a.refine is set.
// False means the curve failed or the store is full.
bool refine_interval(analysis& a, MAR_curve_node* r, bool* changed)
{
    MAR_curve_analysis& s = a.summary;
    MAR_curve_node* sn = r->next;
    // Kept as a local so that an accepted interval uses no slot of the store.
    MAR_curve_node m{};
    const double tm = 0.56 * sn->t + 0.44 * r->t;
    if (!evaluate_node(&m, a.curve, tm, true, s.tol)) return false;
    const double dt = sn->t - r->t;
    vector c = sn->point - r->point;
    const double c_sq = dot(c, c);
    const double Dr_sq = dot(r->derivative, r->derivative);
    const double Dm_sq = dot(m.derivative, m.derivative);
    const double Ds_sq = dot(sn->derivative, sn->derivative);
    const double Dmax_sq = std::max({Dr_sq, Dm_sq, Ds_sq});
    const double Rmin = std::min({r->curvature_measure, sn->curvature_measure, m.curvature_measure});
    const double path = length(sn->point - m.point) + length(m.point - r->point);
    // Stands when no tolerance sets a ratio, and rounds up to a single sub-step.
    double ratio = 0.5;

    // The turning over the interval, from the end derivatives and the chord.
    if (!s.sense_plus) c = -c;
    auto cosine = [&](vector D, double D_sq) {
        const double along = dot(D, c);
        const double root = std::sqrt(c_sq * D_sq);
        // A zero chord or derivative lands here as well and counts as no turning, instead of
        // dividing by zero.
        return std::fabs(along) >= root ? 1.0 : along / root;
    };
    const double cos_a = cosine(r->derivative, Dr_sq), cos_b = cosine(sn->derivative, Ds_sq);
    // For a circular arc the chord makes half the turning angle with each end tangent, so the sum
    // is the whole turning: 30 + 30 degrees for a 60 degree arc. A tangent pointing against the
    // chord counts as a half turn, which forces a split.
    const double theta = cos_a < 0 || cos_b < 0 ? std::numbers::pi : std::acos(cos_a) + std::acos(cos_b);

    // Splits when the fastest sampled speed times the parameter length exceeds about 3.16 chords,
    // a sign of a detour, or when the chord is longer than the diameter at the tightest sampled
    // curvature. With a smallest radius of 1, Rmin is 1 and chords over 2 are split.
    bool split = !(dt * dt * Dmax_sq <= 10 * c_sq && c_sq <= 4 * Rmin);
    if (!split) split = cos_a < 0 || cos_b < 0 || theta > std::numbers::pi / 2;
    if (!split && s.angular_tol != 0.0) {
        // The number of sub-steps that share out the turning: 1.0 radian at a tolerance of 0.4
        // gives 2.5, written as 3 steps. At a tolerance of 0.1 it would be 10, and the interval is
        // split.
        ratio = theta / s.angular_tol;
        split = ratio > split_ratio;
    }
    if (!split) {
        // Uneven speed only multiplies the sub-steps: the ratio it gives is
        // judged by the length and chordal tests that follow, not alone.
        const double Dr = std::sqrt(Dr_sq), Ds = std::sqrt(Ds_sq);
        if (Dr > s.tol && Ds > s.tol) ratio *= std::min(std::max(Dr, Ds) / std::min(Dr, Ds), 2.0);
        if (s.max_step != 0.0) {
            ratio = std::max(ratio, 1.2 * path / s.max_step);
            split = ratio > split_ratio;
        }
    }
    if (!split && s.chordal_tol != 0.0) {
        const double e = std::max(hermite_second_derivative(r->t, tm, r->point, r->derivative, m.point, m.derivative),
                                  hermite_second_derivative(tm, sn->t, m.point, m.derivative, sn->point, sn->derivative));
        // A chord over a parameter step h strays from the curve by at most h*h*e/8, so the longest
        // allowed step is sqrt(8 * tolerance / e). With e = 2 and a tolerance of 0.01 that is 0.2,
        // so an interval of length 1 needs 5 sub-steps.
        if (e > s.tol) ratio = std::max(ratio, std::fabs(dt) / std::sqrt(8 * s.chordal_tol / e));
        split = ratio > split_ratio;
    }
    if (!split) {
        const double h0 = tm - r->t, h1 = sn->t - tm;
        // Last test: each half's chord must reach at least 1/sqrt(2) of the distance covered at
        // the slower of its two end speeds. A shorter chord shows that the curve doubles back
        // between the nodes, which the tests over the whole interval can miss.
        split = !(2 * dot(m.point - r->point, m.point - r->point) >= std::min(Dr_sq, Dm_sq) * h0 * h0 &&
                  2 * dot(sn->point - m.point, sn->point - m.point) >= std::min(Dm_sq, Ds_sq) * h1 * h1);
    }
    if (split) {
        // An interval that is too deep or shorter than the tolerance is accepted as one step even
        // though a test asked for a split. This is what ends the refinement at a cusp or kink.
        if (r->depth <= split_depth_limit && c_sq >= s.tol * s.tol) {
            MAR_curve_node* inserted = take_node(a.store, s, a.refine_block_limit);
            if (inserted == nullptr) return false;
            *inserted = m;
            inserted->done = 0;
            inserted->nsub = 0;
            // Must follow the copy from m, whose next pointer is null; otherwise the rest of the
            // chain would be lost.
            inserted->next = sn;
            r->next = inserted;
            ++r->depth;
            inserted->depth = r->depth;
            *changed = true;
            return true;
        }
        ratio = 1.0;
    }
    accept_interval(s, r, ratio, theta, std::sqrt(c_sq), path);
    return true;
}

// Sweeps the chain until a pass makes no split. A split leaves r unfinished with a nearer
// successor, so both halves are judged in the next pass.
bool refine_nodes(analysis& a)
{
    for (bool changed = true; changed;) {
        changed = false;
        for (MAR_curve_node* r = a.first; r != nullptr && r->next != nullptr;) {
            // Read before the interval is refined, so a node inserted now is stepped over until
            // the next pass.
            MAR_curve_node* following = r->next;
            if (!r->done && !refine_interval(a, r, &changed)) return false;
            r = following;
        }
    }
    return true;
}

// Writes only the nsub - 1 points strictly between the two nodes; the nodes themselves are written
// by fill_buffer. From 0 to 1 with nsub 4 these lie at 0.25, 0.5 and 0.75. Returns 0, or 4 when
// the curve fails.
int fill_interval(vector* points, double* parameters, node* curve, double t0, double t1, int nsub)
{
    if (nsub < 2) return 0;
    const double h = (t1 - t0) / nsub;
    double t = t0;
    for (int i = 1; i < nsub; ++i) {
        t += h;
        cvec c{};
        if (QCU_cvec_at_parm(&c, nullptr, 0, t, curve) == 4) return 4;
        points[i - 1] = c.pvec;
        if (parameters != nullptr) parameters[i - 1] = t;
    }
    return 0;
}

bool fill_buffer(vector* points, double* parameters, int capacity, const analysis& a)
{
    int at = 0;
    for (const MAR_curve_node* n = a.first; n != nullptr; n = n->next) {
        const int advance = n->next != nullptr ? std::max(n->nsub, 1) : 1;
        // Checked before anything of this interval is written, so a wrong count cannot run past
        // the buffer.
        if (at + advance > capacity) return false;
        points[at] = n->point;
        if (parameters != nullptr) parameters[at] = n->t;
        if (n->next != nullptr &&
            fill_interval(points + at + 1, parameters != nullptr ? parameters + at + 1 : nullptr, a.curve, n->t,
                          n->next->t, n->nsub) != 0)
            return false;
        at += advance;
    }
    // The count made during the analysis must be met exactly, or the tail would stay unset.
    // Intervals with 3 and 1 sub-steps fill 3 + 1 places plus 1 for the end node, the same 5 that
    // point_count holds.
    return at == capacity;
}

// Frees everything after the first mark when the march unwinds.
struct first_mark_guard {
    node* mark;
    bool armed = true;
    ~first_mark_guard()
    {
        if (armed) DS_temp_clear(mark);
    }
};

}  // namespace

// Returns the points, or null with the reason in result->status. The parameters share the
// allocation of the points and follow them directly, so *parameters points into the returned block
// and must not be freed separately.
vector* MAR__general_buffer(MAR_result* result, cvec* start, cvec* end, MAR_controls* controls,
                            const MAR_buffer_request* request, double** parameters)
{
    if (parameters != nullptr) *parameters = nullptr;
    analysis a;
    // Needed before analyse_curve, which already compares the end points with this tolerance.
    a.summary.tol = RES_linear();
    first_mark_guard guard{DS_temp_mark()};
    bool ok = analyse_curve(a, start, end, controls, request);
    if (ok && a.refine) ok = refine_nodes(a);
    // Set after the last temporary allocation and before the output is allocated, so that clearing
    // between the two marks leaves the output alive.
    node* second = DS_temp_mark();
    vector* points = nullptr;
    const int n = a.summary.point_count;
    // Tested before ok, because a full store also makes ok false and would otherwise be reported
    // as a failure.
    if (a.summary.too_many) {
        result->status = MAR_too_many_steps;
    } else if (!ok) {
        result->status = MAR_failure;
    } else if (n >= MAR_step_cap) {
        result->status = MAR_too_many_steps;
    } else {
        const bool with_parameters = request != nullptr && request->parameters;
        const int bytes = n * static_cast<int>(sizeof(vector)) + (with_parameters ? n * static_cast<int>(sizeof(double)) : 0);
        points = static_cast<vector*>(DS_alloc(bytes, 2, nullptr));
        double* params = with_parameters ? reinterpret_cast<double*>(points + n) : nullptr;
        if (fill_buffer(points, params, n, a)) {
            result->status = MAR_stopped_at_end;
            result->n_steps = n - 1;
            if (request != nullptr && request->chordal_error) result->chordal_error = a.summary.chordal_error;
            if (request != nullptr && request->angular_error) result->angular_error = a.summary.angular_error;
            if (request != nullptr && request->step_length) result->step_length = a.summary.step_length;
            if (parameters != nullptr) *parameters = params;
        } else {
            result->status = MAR_failure;
            DS_free(points);
            points = nullptr;
        }
    }
    // Disarmed first, since the call below does the clearing on the normal way out and the guard
    // would otherwise clear from the same mark again, taking the output with it.
    guard.armed = false;
    DS_temp_clear_between(guard.mark, second, 1, nullptr, NULL_INT);
    return points;
}
