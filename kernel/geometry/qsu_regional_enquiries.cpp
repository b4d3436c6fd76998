// Regional surface enquiries: the discontinuity lines and the degeneracies
// of a surface inside a parameter box (u interval, v interval).
//
// Analytic surfaces answer in closed form; swept, spun and blended-edge
// surfaces from the curve they are generated from; offsets from their
// underlying surface; B-surfaces from their knots, control points and
// evaluations.
//
// Invariants:
// - Every enquiry empties the caller's list first; records live in the
//   caller's current temporary frame and belong to the caller. A result 2
//   leaves the list to be taken as empty.
// - `QSU_reg_degeneracies` runs at the session linear precision and puts
//   the caller's back on every exit, an unwind included.
// - A B-surface's `continuity` becomes 4 only after an evaluation test of
//   its whole natural range, every sample evaluated, found no tangent
//   discontinuity; the node is logged first.
// - The seam split of a periodic direction happens at most once per call:
//   a box at least a period wide is taken as the whole range.
// - Vertex indices read from the control net are checked against its size
//   before they are used.
#include "kernel/geometry/qsu.h"

#include "kernel/construct/bsu.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"
#include "kernel/data/gds_copy.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_REGIONAL_ENQUIRIES";
constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr double half_pi = 0.5 * std::numbers::pi;

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

// Turns components smaller than RES_small into exact zeros, so that rounding noise left by a
// subtraction does not add to a length that is then held against a tolerance.
vector snapped(vector v)
{
    if (std::fabs(v.x) < RES_small) v.x = 0.0;
    if (std::fabs(v.y) < RES_small) v.y = 0.0;
    if (std::fabs(v.z) < RES_small) v.z = 0.0;
    return v;
}

double length(vector v) { return std::sqrt(dot(v, v)); }

// ---------------------------------------------------------------------------
// Discontinuity records
// ---------------------------------------------------------------------------

QSU_discontinuity_t* new_discontinuity(double start_u, double start_v, double end_u, double end_v, int direction,
                                       int kind, int level)
{
    auto* r = static_cast<QSU_discontinuity_t*>(DS_alloc(sizeof(QSU_discontinuity_t), 2, nullptr));
    *r = {nullptr, start_u, start_v, end_u, end_v, direction, kind, level};
    return r;
}

// Inserts at the head in constant time, which reverses the order in which records arrive.
// append_discontinuity keeps the order but walks to the tail for each record.
void push_discontinuity(QSU_discontinuity_list* list, QSU_discontinuity_t* r)
{
    r->next = list->head;
    list->head = r;
    ++list->count;
}

// The link is cleared first, so a record that was part of another list does not bring its
// followers along.
void append_discontinuity(QSU_discontinuity_list* list, QSU_discontinuity_t* r)
{
    r->next = nullptr;
    if (list->head == nullptr) {
        list->head = r;
    } else {
        QSU_discontinuity_t* tail = list->head;
        while (tail->next != nullptr) tail = tail->next;
        tail->next = r;
    }
    ++list->count;
}

// The generated kinds: each record of the curve's list at t becomes a line
// of constant u, put at the head. The line's level is the order of the
// curve's break (a tangent break is a first-derivative jump whatever level
// was asked); the asked level stands for a record without an order.
int curve_lines(QSU_discontinuity_list* list, node* curve, int mode, int level, interval range, double v_low,
                double v_high, bool keep_in_box, interval box_u)
{
    QCU_discontinuity_list found{nullptr, 0};
    const int result = QCU_reg_discontinuities(&found, curve, mode != 0 ? 1 : 0, level, range.low, range.high, false);
    // Results 0 and 1 both count as success here. Above 1 the curve's records are released and the
    // surface list is emptied, so a failure leaves no partial answer behind.
    if (result > 1) {
        QCU_free_discontinuities(&found);
        *list = {nullptr, 0};
        return 2;
    }
    // The walk is bounded by the count as well as by the null link, so links that ran in a circle
    // could not keep it going for ever. The other list walks in this file use the same guard.
    int guard = 0;
    for (QCU_discontinuity* d = found.head; d != nullptr && guard < found.count; d = d->next, ++guard) {
        // Needed when the curve was asked over more than the box, as blended edges do. The test is
        // inclusive within the angular precision, so a break on the edge of the box is kept.
        if (keep_in_box && !parm_in_interval(d->parameter, box_u.low, box_u.high, 0.0)) continue;
        const int line_level = d->order == 1 || d->order == 2 ? d->order : level;
        push_discontinuity(list, new_discontinuity(d->parameter, v_low, d->parameter, v_high, 1, mode, line_level));
    }
    QCU_free_discontinuities(&found);
    return 0;
}

// Lines, circles and ellipses are smooth at every parameter and have no degenerate stretch, so
// callers answer for them without asking the curve.
bool no_discontinuity_kind(int t) { return t == LINE_nt || t == CIRCLE_nt || t == ELLIPSE_nt; }

// The section's parameter serves as the surface's u, so the u interval goes to the curve as it is.
// The lines have null v ends because the sweep direction sets no bound, and the v interval is not
// looked at.
int swept_discontinuities(QSU_discontinuity_list* list, node* surface, int mode, int level, interval u, interval)
{
    *list = {nullptr, 0};
    node* section = reinterpret_cast<SWEPT_SURF_s*>(surface)->section;
    const int t = type_of(section);
    if (no_discontinuity_kind(t)) return 0;
    if (t == PARACURVE_nt || t == CPC_nt || t == PE_CURVE_nt || t == B_CURVE_nt)
        return curve_lines(list, section, mode, level, u, NULL_DOUBLE, NULL_DOUBLE, false, u);
    ERR_report(module_name, file_label, "swept_discontinuities", ERR_mild_internal, 0,
               "Unexpected underlying curve: $node", static_cast<void*>(section));
    return 2;
}

int spun_discontinuities(QSU_discontinuity_list* list, node* surface, int mode, int level, interval u, interval)
{
    *list = {nullptr, 0};
    node* profile = reinterpret_cast<SPUN_SURF_s*>(surface)->profile;
    const int t = type_of(profile);
    if (no_discontinuity_kind(t)) return 0;
    if (t == PARACURVE_nt || t == CPC_nt || t == B_CURVE_nt) {
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, surface);
        const double period = space.u_start == QSU_periodic ? space.u.high - space.u.low : 0.0;
        const interval asked = clip_interval_to_range(u.low, u.high, space.u.low, space.u.high, period);
        return curve_lines(list, profile, mode, level, asked, 0.0, two_pi, false, u);
    }
    ERR_report(module_name, file_label, "spun_discontinuities", ERR_mild_internal, 0,
               "Unexpected underlying curve: $node", static_cast<void*>(profile));
    return 2;
}

// Unlike the swept and spun cases, the spine is asked over the surface's whole u range and the
// records outside the box are dropped afterwards. The lines run over v from 0 to 1, and the v
// interval of the box plays no part.
int blend_discontinuities(QSU_discontinuity_list* list, node* surface, int mode, int level, interval u, interval)
{
    *list = {nullptr, 0};
    node* spine = reinterpret_cast<BLENDED_EDGE_s*>(surface)->spine;
    const int t = type_of(spine);
    if (no_discontinuity_kind(t)) return 0;
    if (t == PARACURVE_nt || t == INTERSECTION_nt || t == CPC_nt || t == PE_CURVE_nt || t == B_CURVE_nt ||
        t == SP_CURVE_nt) {
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, surface);
        return curve_lines(list, spine, mode, level, space.u, 0.0, 1.0, true, u);
    }
    ERR_report(module_name, file_label, "blend_discontinuities", ERR_mild_internal, 0,
               "Unexpected spine to blended edge: $node", static_cast<void*>(spine));
    return 2;
}

// ---------------------------------------------------------------------------
// B-surface discontinuities
// ---------------------------------------------------------------------------

struct direction_data {
    int degree;
    int n_knots;
    const double* knots;
    const BGE_mult* mult;
    bool periodic;
    int first_valid;  // knot index of the valid range's start
    int last_valid;   // and of its end
};

// Knots may lie before and after the range on which the surface is defined, so code that needs the
// ends of that range must use first_valid and last_valid, not the first and last knot. The
// pointers are borrowed from the node.
direction_data direction_of(const NURBS_SURF_s* nurbs, bool in_u)
{
    direction_data d{};
    d.degree = in_u ? nurbs->u_degree : nurbs->v_degree;
    d.n_knots = in_u ? nurbs->n_u_knots : nurbs->n_v_knots;
    d.knots = in_u ? nurbs->u_knots->knots : nurbs->v_knots->knots;
    d.mult = in_u ? nurbs->u_knot_mult->mult : nurbs->v_knot_mult->mult;
    d.periodic = (in_u ? nurbs->u_periodic : nurbs->v_periodic) != 0;
    d.first_valid = BGE_knot_index_from_start(d.degree + 1, d.n_knots, d.mult);
    d.last_valid = BGE_knot_index_from_end(d.degree + 1, d.n_knots, d.mult);
    return d;
}

// Within the relative real tolerance; equal magnitudes of opposite sign do
// not match.
bool knot_matches(double a, double b)
{
    if (a == b) return true;
    double small = a, big = b;
    if (std::fabs(small) > std::fabs(big)) std::swap(small, big);
    if (std::fabs(small) == std::fabs(big)) return false;
    // The difference is relative to the larger magnitude. Zero therefore matches nothing but zero:
    // against any other value the quotient is 0 and the difference is 1.
    return std::fabs(1.0 - small / big) <= RES_relative;
}

// Compares directions and ignores lengths. The longer vector is scaled down to the length of the
// shorter and the difference is held against the tolerance. For a = (4, 0, 0) and b = (1, 0, 0), a
// becomes (1, 0, 0) and the two agree; with b = (-1, 0, 0) the difference is 2 and they do not.
bool vectors_g1_continuous(vector a, vector b, double tol)
{
    const double r = length(a), w = length(b);
    // A vector shorter than the tolerance has no direction worth comparing, so it is not counted
    // as a break.
    if (r <= tol || w <= tol) return true;
    vector scaled = b, other = a;
    if (std::fabs(r - w) > tol) {
        if (r > w) {
            scaled = (w / r) * a;
            other = b;
        } else {
            scaled = (r / w) * b;
            other = a;
        }
    } else {
        scaled = (r / w) * b;
        other = a;
    }
    return length(snapped(scaled - other)) <= tol;
}

// The point of vertex (i, j), divided by its weight for a rational net, and
// the weight.
vector vertex_point(const NURBS_SURF_s* nurbs, int i, int j, double* weight)
{
    const double* p = nurbs->bspline_vertices->vertices + (i * nurbs->n_v_vertices + j) * nurbs->vertex_dim;
    if (nurbs->rational) {
        const double w = p[nurbs->vertex_dim - 1];
        *weight = w;
        return vector{p[0] / w, p[1] / w, p[2] / w};
    }
    *weight = 1.0;
    return vector{p[0], p[1], p[2]};
}

// Whether the one-sided first derivatives across the knot line agree at the
// three control points given (i, j pairs along the cross direction).
bool knot_control_points_c1(const NURBS_SURF_s* nurbs, bool in_u, const int (&i)[3], const int (&j)[3], int left,
                            int right, double factor, double tol)
{
    const direction_data d = direction_of(nurbs, in_u);
    // L is the knot span before the line and R the one after it. They come from separate indices
    // because at a periodic seam the span before lies at the end of the range and the span after
    // at its start.
    const double L = d.knots[left] - d.knots[left - 1];
    const double R = d.knots[right + 1] - d.knots[right];
    const double g = std::min(L, R);
    // The shorter span g scales both sides, so neither A / L nor A / R exceeds 1 / ((degree + 1) *
    // factor). The tolerance is thus compared with distances in the net, and a short span does not
    // blow the difference up.
    const double A = g / (d.degree + 1) / factor;
    double w0 = 1.0, w1 = 1.0, w2 = 1.0;
    const vector P0 = vertex_point(nurbs, i[0], j[0], &w0);
    const vector P1 = vertex_point(nurbs, i[1], j[1], &w1);
    const vector P2 = vertex_point(nurbs, i[2], j[2], &w2);
    // Sets the leg before the line, over its span, against the leg after it, over its own. With
    // unit weights, L = 1, R = 2 and legs (1, 0, 0) and (2, 0, 0), both quotients are (1, 0, 0)
    // and D vanishes. Legs of equal direction but mismatched speed still fail, which makes this
    // stricter than vectors_g1_continuous.
    const vector D = (w0 * A / L) * (P1 - P0) - (w2 * A / R) * (P2 - P1);
    return length(snapped(D)) <= tol;
}

bool u_knot_control_points_c1(const NURBS_SURF_s* nurbs, int i0, int j0, int i1, int j1, int i2, int j2, int left,
                              int right, double factor, double tol)
{
    return knot_control_points_c1(nurbs, true, {i0, i1, i2}, {j0, j1, j2}, left, right, factor, tol);
}

bool v_knot_control_points_c1(const NURBS_SURF_s* nurbs, int i0, int j0, int i1, int j1, int i2, int j2, int left,
                              int right, double factor, double tol)
{
    return knot_control_points_c1(nurbs, false, {i0, i1, i2}, {j0, j1, j2}, left, right, factor, tol);
}

// Whether the normal curvatures agree on both sides of the knot line of
// constant u (`in_u`) or v at t.
bool line_curvature_continuous(node* surface, const NURBS_SURF_s* nurbs, bool in_u, double t, double factor,
                               int flag)
{
    const direction_data across = direction_of(nurbs, !in_u);
    const double a = across.knots[across.first_valid], b = across.knots[across.last_valid];
    const double threshold = RES_ten_size_inverse();
    constexpr double tiny = 72.0 * 2.220446049250313e-16;
    // True when the curvatures at the sample differ by more than the threshold.
    auto jumps = [&](double e, double f) {
        // e runs from 0 to 1 along the knot line and is mapped to the valid range of the other
        // direction, so the samples stay on the surface whatever the box is.
        const double along = e * b + (1.0 - e) * a;
        const double u = in_u ? t : along, v = in_u ? along : t;
        svec s{};
        // A sample that cannot be evaluated, or whose curvature cannot be found on either side,
        // counts as no jump, so failures alone do not create a line.
        if (QSU_svec_at_parms(&s, nullptr, 0, 0, u, v, surface, false, false) != 0) return false;
        s.u = u;
        s.v = v;
        // Chooses the side for the direction along the line. At its start there is nothing below,
        // so the evaluation must come from above; at the other samples, the far end included, it
        // comes from below.
        const bool other_hand = std::fabs(e) <= tiny;
        double below_u = 0, below_v = 0, above_u = 0, above_v = 0;
        const int r0 = in_u ? QSU__handed_normal_curvature(&below_u, &below_v, &s, false, other_hand)
                            : QSU__handed_normal_curvature(&below_u, &below_v, &s, other_hand, false);
        const int r1 = in_u ? QSU__handed_normal_curvature(&above_u, &above_v, &s, true, other_hand)
                            : QSU__handed_normal_curvature(&above_u, &above_v, &s, other_hand, true);
        if (r0 == 2 || r1 == 2) return false;
        return std::fabs(below_u / f - above_u / f) > threshold || std::fabs(below_v / f - above_v / f) > threshold;
    };
    bool answer = true;
    // Without the flag the samples are e = 0, 0.2, 0.4, 0.6, 0.8 and 1; with it the two ends are
    // left out. The limits 1.01 and 0.81 leave room for rounding in first + 0.2 * k, which could
    // otherwise lose the last sample.
    const double first = flag != 0 ? 0.2 : 0.0, last = flag != 0 ? 0.81 : 1.01;
    for (int k = 0;; ++k) {
        const double e = first + 0.2 * k;
        if (e > last) break;
        if (jumps(e, factor)) {
            answer = false;
            break;
        }
    }
    if (flag != 0 && !answer) {
        for (double e : {0.0, 1.0})
            if (jumps(e, 0.1 * factor)) return true;
    }
    return answer;
}

bool u_line_curvature_continuous(node* surface, const NURBS_SURF_s* nurbs, double t, double factor, int flag)
{
    return line_curvature_continuous(surface, nurbs, true, t, factor, flag);
}

bool v_line_curvature_continuous(node* surface, const NURBS_SURF_s* nurbs, double t, double factor, int flag)
{
    return line_curvature_continuous(surface, nurbs, false, t, factor, flag);
}

// Whether the record, moved to the range end when it lies at the range
// start, equals one of the list in direction, kind, level and parameters.
bool seam_record_duplicated(const QSU_discontinuity_t* record, const QSU_discontinuity_t* head, bool in_u,
                            double range_low, double range_high)
{
    const double tol = RES_angular();
    QSU_discontinuity_t moved = *record;
    // Both ends of a period are the same line on the surface. A record of the second piece at the
    // range start is therefore compared as if it lay at the range end, where the first piece would
    // have recorded it. Null ends are left alone.
    auto move = [&](double& t) {
        if (t != NULL_DOUBLE && std::fabs(t - range_low) <= tol) t = range_high;
    };
    if (in_u) {
        move(moved.start_u);
        move(moved.end_u);
    } else {
        move(moved.start_v);
        move(moved.end_v);
    }
    auto near = [&](double a, double b) { return std::fabs(a - b) <= tol; };
    int guard = 0;
    for (const QSU_discontinuity_t* r = head; r != nullptr && guard < 1000000; r = r->next, ++guard) {
        if (r->direction != moved.direction || r->kind != moved.kind || r->level != moved.level) continue;
        if (near(r->start_u, moved.start_u) && near(r->start_v, moved.start_v) && near(r->end_u, moved.end_u) &&
            near(r->end_v, moved.end_v))
            return true;
    }
    return false;
}

// The spans and knots of [low, high] within the angular precision: first
// span start, first inside, last inside, last span end. False when no knot
// lies inside; `consistent` false (reported) when the indices are not.
struct relevant_knots {
    int first_span_start;
    int first_inside;
    int last_inside;
    int last_span_end;
    bool found;
    bool consistent;
};

// For knots 0, 1, 2, 3 and the box 0.5 to 2.5 the result is span start 0, inside 1 to 2, span end
// 3. The box 1 to 2 gives 1, 1, 2, 2, as its ends lie on knots. The box 1.2 to 1.8 holds no knot:
// `found` stays false, but the span indices 1 and 2 are still set. The knots must ascend, since
// the scan stops at the first one past the box.
relevant_knots get_relevant_knots(int n, const double* k, double low, double high)
{
    const double tol = RES_angular();
    relevant_knots r{0, NULL_INT, NULL_INT, n - 1, false, true};
    auto equal = [&](double a, double b) { return std::fabs(a - b) <= tol; };
    for (int i = 0; i < n; ++i) {
        const double x = k[i];
        if (equal(x, low)) {
            // The box has no width and sits on this knot, so one index serves for all four.
            if (equal(x, high)) {
                r.first_span_start = r.first_inside = r.last_inside = r.last_span_end = i;
                r.found = true;
                break;
            }
            if (x < high) {
                r.first_span_start = r.first_inside = i;
                if (!r.found) r.last_inside = i;
                r.found = true;
                continue;
            }
            r.last_span_end = i;
            break;
        }
        if (x < low) {
            r.first_span_start = i;
            continue;
        }
        // Above low.
        if (equal(x, high) || x < high) {
            if (!r.found) {
                r.first_span_start = i - 1;
                r.first_inside = i;
            }
            r.last_inside = i;
            r.found = true;
            if (equal(x, high)) {
                r.last_span_end = i;
                break;
            }
            continue;
        }
        r.last_span_end = i;
        break;
    }
    bool bad = r.first_span_start < 0 || r.last_span_end >= n || r.last_span_end < r.first_span_start;
    if (r.found)
        bad = bad || r.first_inside < 0 || r.last_inside >= n || r.last_inside < r.first_inside;
    // Can happen when the box lies wholly below the first knot or the knot array is empty. Callers
    // must look at `consistent` before they use an index.
    if (bad) {
        ERR_report(module_name, file_label, "get_relevant_knots", ERR_mild_internal, 0,
                   "Returning inconsistent knot values");
        r.consistent = false;
    }
    return r;
}

// The box fitted to the natural range for the evaluation test.
interval fit_for_g1(interval box, interval natural, bool periodic)
{
    // A direction without a natural range, or with an open high end, gives nothing to fit to, so
    // the box is kept.
    if (interval_is_null(natural) || natural.high == NULL_DOUBLE) return box;
    // A periodic box that leaves the range is widened to the whole range and not clipped: clipping
    // would lose the part that continues past the seam.
    if (periodic) {
        if (parm_in_interval(box.low, natural.low, natural.high, 0.0) &&
            parm_in_interval(box.high, natural.low, natural.high, 0.0))
            return box;
        return natural;
    }
    if (!parm_in_interval(box.low, natural.low, natural.high, 0.0)) box.low = natural.low;
    if (!parm_in_interval(box.high, natural.low, natural.high, 0.0)) box.high = natural.high;
    return box;
}

// The evaluation test over the C0 knots of one direction (`in_u`: lines of
// constant u, sampled along v). A sample whose evaluation failed has no
// derivatives to compare and clears *all_evaluated.
void g1_knot_lines(QSU_discontinuity_list* list, node* surface, const NURBS_SURF_s* nurbs, bool in_u,
                   const relevant_knots& own, const relevant_knots& other, double tol, bool* all_evaluated)
{
    // The knots of this direction must be found inside the box, because they are the candidate
    // lines. The other direction supplies only the spans to sample along, and those are set even
    // when no knot lies inside.
    if (!own.found || !own.consistent || !other.consistent) return;
    const direction_data d = direction_of(nurbs, in_u);
    const direction_data o = direction_of(nurbs, !in_u);
    // The first and last valid knot of a periodic direction are one line on the surface. The flag
    // has it tested at whichever end is met first, so it is not recorded twice.
    bool seam_tested = false;
    for (int i = own.first_inside; i <= own.last_inside; ++i) {
        // At a knot of multiplicity lower than the degree the first derivative is continuous, so
        // such knots need no evaluation. Being strictly between the valid ends also ensures that
        // knots i - 1 and i + 1 exist.
        const bool interior = d.mult[i] >= d.degree && i > d.first_valid && i < d.last_valid;
        const bool seam = d.periodic && (i == d.first_valid || i == d.last_valid) && !seam_tested;
        if (!interior && !seam) continue;
        double left, right;
        if (seam) {
            seam_tested = true;
            if (d.last_valid < 1 || d.first_valid + 1 >= d.n_knots) continue;
            // Across the seam the span before the line is the last one of the valid range and the
            // span after it is the first one.
            left = d.knots[d.last_valid] - d.knots[d.last_valid - 1];
            right = d.knots[d.first_valid + 1] - d.knots[d.first_valid];
        } else {
            left = d.knots[i] - d.knots[i - 1];
            right = d.knots[i + 1] - d.knots[i];
        }
        const double t = d.knots[i];
        bool broken = false;
        for (int span = other.first_span_start; span < other.last_span_end && !broken; ++span) {
            const double s0 = o.knots[span], s1 = o.knots[span + 1];
            // Each span takes degree + 1 evenly spaced samples from its start, and the last span
            // takes one more at its end. For degree 3 and the span 0 to 1 these are 0, 0.25, 0.5,
            // 0.75 and, when it is the last, 1. Inner span ends are covered as the start of the
            // next span.
            const int samples = o.degree + 1 + (span + 1 == other.last_span_end ? 1 : 0);
            for (int k = 0; k < samples && !broken; ++k) {
                const double s = s0 + k * (s1 - s0) / (o.degree + 1);
                const double u = in_u ? t : s, v = in_u ? s : t;
                vector below[3], above[3];
                svec at{};
                const int n_u = in_u ? 1 : 0, n_v = in_u ? 0 : 1;
                // The two calls differ in the hand across the line: false evaluates from below the
                // knot, true from above. The single derivative asked for, the one across the line,
                // comes back in element 1 behind the point.
                const int r0 = in_u ? QSU_handed_svec_at_parms(&at, below, n_u, n_v, u, v, surface, false, false, false)
                                    : QSU_handed_svec_at_parms(&at, below, n_u, n_v, u, v, surface, false, false, false);
                const int r1 = in_u ? QSU_handed_svec_at_parms(&at, above, n_u, n_v, u, v, surface, false, true, false)
                                    : QSU_handed_svec_at_parms(&at, above, n_u, n_v, u, v, surface, false, false, true);
                // A sample that did not evaluate says nothing.
                if (r0 != 0 || r1 != 0) {
                    *all_evaluated = false;
                    continue;
                }
                // Multiplying by the span lengths turns the derivatives into distances, so that
                // the tolerance, itself a length, can judge them. One broken sample is enough to
                // record the whole line.
                if (!vectors_g1_continuous(left * below[1], right * above[1], tol)) broken = true;
            }
        }
        if (broken) {
            append_discontinuity(list, in_u ? new_discontinuity(t, NULL_DOUBLE, t, NULL_DOUBLE, 1, 0, 1)
                                            : new_discontinuity(NULL_DOUBLE, t, NULL_DOUBLE, t, 2, 0, 1));
        }
    }
}

// *all_evaluated tells whether every sample evaluated, so that a test that
// could not look is not taken for one that found the surface smooth.
int b_surface_g1_discontinuities(QSU_discontinuity_list* list, node* surface, interval u, interval v, double tol,
                                 bool* all_evaluated)
{
    *all_evaluated = true;
    const NURBS_SURF_s* nurbs = reinterpret_cast<B_SURFACE_s*>(surface)->nurbs;
    QSU_p_space_info info{};
    QSU_p_space_data(&info, surface);
    // Both boxes are fitted before the knots are looked up, so the indices refer to parameters
    // within the natural range.
    u = fit_for_g1(u, info.u, info.u_start == QSU_periodic);
    v = fit_for_g1(v, info.v, info.v_start == QSU_periodic);
    const relevant_knots ku = get_relevant_knots(nurbs->n_u_knots, nurbs->u_knots->knots, u.low, u.high);
    const relevant_knots kv = get_relevant_knots(nurbs->n_v_knots, nurbs->v_knots->knots, v.low, v.high);
    g1_knot_lines(list, surface, nurbs, true, ku, kv, tol, all_evaluated);
    g1_knot_lines(list, surface, nurbs, false, kv, ku, tol, all_evaluated);
    return 0;
}

// The seams a box split at them holds, though neither piece of the box
// reaches both ends of the valid range: the piece that starts at the range
// start examines them.
struct held_seams {
    bool u = false;
    bool v = false;
};

int discontinuities_in_box(QSU_discontinuity_list* list, node* surface, int mode, int level, interval u, interval v,
                           double factor, int flag, double tol, held_seams held);

// Fits one direction of the box to the natural range; answers true when the
// box crossed a periodic seam and the call was split (its result in *result).
bool fit_or_split(QSU_discontinuity_list* list, node* surface, int mode, int level, interval* u, interval* v,
                  double factor, int flag, double tol, bool in_u, held_seams held, int* result)
{
    // False means that the caller goes on with the box, now fitted. True means that the whole call
    // has been answered by two recursive ones, so the caller must return *result and add nothing.
    QSU_p_space_info info{};
    QSU_p_space_data(&info, surface);
    interval& box = in_u ? *u : *v;
    const interval natural = in_u ? info.u : info.v;
    const bool periodic = (in_u ? info.u_start : info.v_start) == QSU_periodic;
    if (interval_is_null(natural) || natural.high == NULL_DOUBLE || interval_is_null(box)) return false;
    const bool low_in = parm_in_interval(box.low, natural.low, natural.high, 0.0);
    const bool high_in = parm_in_interval(box.high, natural.low, natural.high, 0.0);
    if (!periodic) {
        if (!low_in) box.low = natural.low;
        if (!high_in) box.high = natural.high;
        return false;
    }
    const double period = natural.high - natural.low;
    if (low_in && high_in) return false;
    // A box as long as the period holds the whole surface in this direction, and one that starts
    // outside the base period is treated the same way. What remains is a box that starts inside
    // and ends beyond the seam.
    if (box.high - box.low >= period - RES_angular() || !low_in) {
        box = natural;
        return false;
    }
    // The box crosses the seam once: [low, range high] and the rest moved
    // down by a period.
    interval first = box, second = box;
    first.high = natural.high;
    // With a range 0 to 10, the box 8 to 13 becomes 8 to 10 and 0 to 3. Both pieces lie inside the
    // range, so the recursive calls do not split this direction again, though they may still split
    // the other one.
    second = {natural.low, natural.low + box.high - natural.high};
    discontinuities_in_box(list, surface, mode, level, in_u ? first : *u, in_u ? *v : first, factor, flag, tol,
                           held);
    // The seam lies inside the box: the second piece, from the range start,
    // examines it (its lines there are judged against the first piece's
    // like every other line of the second piece).
    held_seams second_held = held;
    (in_u ? second_held.u : second_held.v) = true;
    // The second piece collects into a list of its own. Lines of the other direction run through
    // both pieces and are found twice, so its records are checked against those of the first piece
    // before they join.
    QSU_discontinuity_list fresh{nullptr, 0};
    *result = discontinuities_in_box(&fresh, surface, mode, level, in_u ? second : *u, in_u ? *v : second, factor,
                                     flag, tol, second_held);
    // With nothing from the first piece there is nothing to compare with, and the second list is
    // handed over whole. It must not be freed on this path.
    if (list->head == nullptr) {
        *list = fresh;
        return true;
    }
    int guard = 0;
    for (QSU_discontinuity_t* r = fresh.head; r != nullptr && guard < fresh.count; r = r->next, ++guard) {
        if (seam_record_duplicated(r, list->head, in_u, natural.low, natural.high)) continue;
        // Copied, not relinked, because the whole second list is freed after the loop.
        append_discontinuity(list, new_discontinuity(r->start_u, r->start_v, r->end_u, r->end_v, r->direction,
                                                     r->kind, r->level));
    }
    QSU_free_discontinuities(fresh);
    return true;
}

// Recognises the tangent breaks left by g1_knot_lines, which have kind 0 and level 1. A line that
// is already broken in tangent needs no control-point or curvature test.
bool list_has_evaluated_line(const QSU_discontinuity_list* list, bool in_u, double t)
{
    int guard = 0;
    for (const QSU_discontinuity_t* r = list->head; r != nullptr && guard < list->count; r = r->next, ++guard) {
        if (r->kind != 0 || r->level != 1) continue;
        if (knot_matches(in_u ? r->start_u : r->start_v, t)) return true;
    }
    return false;
}

// Steps 7 to 9 for one direction: candidate knots, the seam and the ends.
void knot_lines(QSU_discontinuity_list* list, node* surface, const NURBS_SURF_s* nurbs, bool in_u, interval box,
                int dir_level, bool control, bool evaluate, bool seam_flag, bool low_end_flag, bool high_end_flag,
                interval natural, double factor, int flag, double tol)
{
    const double eps = RES_angular();
    const direction_data d = direction_of(nurbs, in_u);
    const int n_rows = in_u ? nurbs->n_v_vertices : nurbs->n_u_vertices;
    const int n_cross = in_u ? nurbs->n_u_vertices : nurbs->n_v_vertices;
    auto curvature_continuous = [&](double t, double f, int fl) {
        return in_u ? u_line_curvature_continuous(surface, nurbs, t, f, fl)
                    : v_line_curvature_continuous(surface, nurbs, t, f, fl);
    };
    auto line = [&](double t, int kind, int lvl) {
        append_discontinuity(list, in_u ? new_discontinuity(t, NULL_DOUBLE, t, NULL_DOUBLE, 1, kind, lvl)
                                        : new_discontinuity(NULL_DOUBLE, t, NULL_DOUBLE, t, 2, kind, lvl));
    };
    // The rows test on cross indices (a, b, c) of every row; false on the
    // first row that fails. Indices outside the net skip the test (true).
    auto rows_c1 = [&](int a, int b, int c, int left, int right) {
        // Also covers small nets: with fewer than three cross indices to compare, the control
        // points cannot show a break.
        if (a < 0 || b < 0 || c < 0 || a >= n_cross || b >= n_cross || c >= n_cross) return true;
        if (left < 1 || right + 1 >= d.n_knots) return true;
        for (int j = 0; j < n_rows; ++j) {
            const bool ok = in_u ? u_knot_control_points_c1(nurbs, a, j, b, j, c, j, left, right, factor, tol)
                                 : v_knot_control_points_c1(nurbs, j, a, j, b, j, c, left, right, factor, tol);
            if (!ok) return false;
        }
        return true;
    };
    // c counts the knots before knot i with their multiplicities. For a cubic with multiplicities
    // 4, 3, 4 the middle knot has c = 4, and control point c - 1 = 3 lies on the line with 2 and 4
    // beside it. The addition sits in the loop header so that `continue` does not skip it.
    int c = d.mult[0];
    for (int i = 1; i < d.n_knots - 1; c += d.mult[i], ++i) {
        const double t = d.knots[i];
        // Knots on the edge of the box are passed over in this loop; the seam and the natural ends
        // are dealt with after it.
        if (!(t > box.low + eps)) continue;
        if (!(t < box.high - eps)) break;
        // The lowest derivative order that may jump at this knot. In a cubic, multiplicity 3 gives
        // 1 (tangent), 2 gives 2 (curvature) and 1 gives 3, which is beyond the levels handled
        // here and is skipped.
        const int s = d.degree - d.mult[i] + 1;
        if (s > dir_level) continue;
        if (evaluate && list_has_evaluated_line(list, in_u, t)) continue;
        bool recorded = false;
        // The control points can show a first-derivative break only where the multiplicity reaches
        // the degree, since only then does a control point lie on the line.
        if (control && s <= 1 && !rows_c1(c - 2, c - 1, c, i, i)) {
            line(t, 1, 1);
            recorded = true;
        }
        // Curvature is examined after the tangent tests have found nothing, so one knot yields at
        // most one record from this loop.
        if (!recorded && evaluate && dir_level == 2 &&
            !curvature_continuous(t, factor, flag))
            line(t, 0, 2);
    }
    if (seam_flag) {
        const int i = d.first_valid;
        const int s = d.degree - d.mult[i] + 1;
        if (s <= dir_level) {
            const double t = d.knots[i];
            if (!(evaluate && s <= 1 && list_has_evaluated_line(list, in_u, t))) {
                bool recorded = false;
                // On the seam, point 0 stands for the one on the line, with n_cross - 2 before it
                // and 1 after it. The spans come from opposite ends of the valid range to match.
                if (control && s <= 1 && !rows_c1(n_cross - 2, 0, 1, d.last_valid, d.first_valid)) {
                    line(t, 1, 1);
                    recorded = true;
                }
                // The record carries the start of the valid range, while the curvature is compared
                // at its end. In a periodic direction the two parameters are the same line.
                if (!recorded && evaluate && dir_level == 2 &&
                    !curvature_continuous(d.knots[d.last_valid], factor, flag))
                    line(t, 0, 2);
            }
        }
    }
    if (low_end_flag && !curvature_continuous(natural.low, factor, flag))
        line(natural.low, 0, 2);
    if (high_end_flag && !curvature_continuous(natural.high, factor, flag))
        line(natural.high, 0, 2);
}

int discontinuities_in_box(QSU_discontinuity_list* list, node* surface, int mode, int level, interval u, interval v,
                           double factor, int flag, double tol, held_seams held)
{
    auto* b = reinterpret_cast<B_SURFACE_s*>(surface);
    const NURBS_SURF_s* nurbs = b->nurbs;
    if (nurbs == nullptr) return 0;
    QSU_p_space_info info{};
    QSU_p_space_data(&info, surface);
    const bool control = mode == 1 || mode == 2;
    const bool evaluate = mode == 0 || mode == 2;
    // Breaks above the second derivative are not looked for, so higher levels are treated as 2. A
    // direction of degree 1 is held to level 1, which switches off its curvature tests.
    level = std::min(level, 2);
    const int u_level = nurbs->u_degree == 1 ? 1 : level;
    const int v_level = nurbs->v_degree == 1 ? 1 : level;
    int result = 0;
    // Must come before the direction data and the seam flags are worked out: it changes u and v,
    // or answers the call by itself. The second call sees the u interval as the first one left it.
    if (fit_or_split(list, surface, mode, level, &u, &v, factor, flag, tol, true, held, &result)) return result;
    if (fit_or_split(list, surface, mode, level, &u, &v, factor, flag, tol, false, held, &result)) return result;

    const double eps = RES_angular();
    const direction_data du = direction_of(nurbs, true), dv = direction_of(nurbs, false);
    // An unsplit box holds the seam when it reaches both ends of the valid range. A split box
    // cannot do so, and learns of its seam through `held`.
    auto seam = [&](const direction_data& d, interval box) {
        return d.periodic && !(d.knots[d.first_valid] < box.low - eps) && !(d.knots[d.last_valid] > box.high + eps);
    };
    const bool u_seam = (du.periodic && held.u) || seam(du, u), v_seam = (dv.periodic && held.v) || seam(dv, v);
    // Whether the box reaches an end of the natural range.
    auto reaches_low = [&](double end, double box_low) {
        return end == NULL_DOUBLE || box_low < end || std::fabs(box_low - end) <= eps;
    };
    auto reaches_high = [&](double end, double box_high) {
        return end == NULL_DOUBLE || box_high > end || std::fabs(box_high - end) <= eps;
    };
    const double u_nat_low = interval_is_null(info.u) ? NULL_DOUBLE : info.u.low;
    const double v_nat_low = interval_is_null(info.v) ? NULL_DOUBLE : info.v.low;
    const bool reach[4] = {reaches_low(u_nat_low, u.low), reaches_high(info.u.high, u.high),
                           reaches_low(v_nat_low, v.low), reaches_high(info.v.high, v.high)};
    const int classes[4] = {info.u_start, info.u_end, info.v_start, info.v_end};
    const int levels[4] = {u_level, u_level, v_level, v_level};
    // Only an end that meets the other end of its direction has a side
    // beyond it: at an open end the handed evaluation from outside follows
    // the surface's linear extension, whose curvature says nothing.
    const bool closed[4] = {info.u_closed, info.u_closed, info.v_closed, info.v_closed};
    // The curvature at a natural end is tested where the surface is closed but not periodic;
    // periodic directions go through the seam flag instead.
    bool end_flag[4] = {false, false, false, false};
    for (int e = 0; e < 4; ++e)
        end_flag[e] = evaluate && levels[e] == 2 && classes[e] == QSU_bounded && closed[e] && reach[e];

    if (evaluate) {
        SURFACE_DATA_s* data = b->data != nullptr ? b->data : QSU_b_surf_init_data(b);
        // A value of 4 records that an earlier call found no tangent break on the whole surface,
        // so the sampling is skipped. This is why the value may be set only under the strict
        // condition below: set too early, it would hide breaks from later calls.
        if (data->continuity != 4) {
            const int before = list->count;
            bool all_evaluated = true;
            b_surface_g1_discontinuities(list, surface, u, v, tol, &all_evaluated);
            // The count is compared with its earlier value and not with zero, so records already
            // in the list do not spoil the conclusion. A box that covers part of the surface
            // proves nothing about the rest.
            if (list->count == before && all_evaluated && reach[0] && reach[1] && reach[2] && reach[3]) {
                DS_log_if_old(reinterpret_cast<node*>(data));
                data->continuity = 4;
            }
        }
    }
    // Runs after the evaluation test because knot_lines looks in the list for its records before
    // testing a knot.
    knot_lines(list, surface, nurbs, true, u, u_level, control, evaluate, u_seam, end_flag[0], end_flag[1], info.u,
               factor, flag, tol);
    knot_lines(list, surface, nurbs, false, v, v_level, control, evaluate, v_seam, end_flag[2], end_flag[3], info.v,
               factor, flag, tol);
    return 0;
}

int b_surface_discontinuities(QSU_discontinuity_list* list, node* surface, int mode, int level, interval u,
                              interval v, double factor, int flag, double tol)
{
    return discontinuities_in_box(list, surface, mode, level, u, v, factor, flag, tol, held_seams{});
}

// ---------------------------------------------------------------------------
// Degeneracy records
// ---------------------------------------------------------------------------

QSU_degeneracy_t* new_degeneracy(vector point, vector normal, interval u_range, interval v_range, int type)
{
    auto* r = static_cast<QSU_degeneracy_t*>(DS_alloc(sizeof(QSU_degeneracy_t), 2, nullptr));
    *r = {nullptr, point, normal, u_range, v_range, type};
    return r;
}

// Places the record in front, so records come out in the reverse order of the calls, and answers
// the new count. The next link is the only field set after creation.
int prepend_degeneracy(QSU_degeneracies* list, vector point, vector normal, interval u_range, interval v_range,
                       int type)
{
    QSU_degeneracy_t* r = new_degeneracy(point, normal, u_range, v_range, type);
    r->next = list->head;
    list->head = r;
    return ++list->count;
}

void append_degeneracy(QSU_degeneracies* list, QSU_degeneracy_t* r)
{
    r->next = nullptr;
    if (list->head == nullptr) {
        list->head = r;
    } else {
        QSU_degeneracy_t* tail = list->head;
        while (tail->next != nullptr) tail = tail->next;
        tail->next = r;
    }
    ++list->count;
}

vector oriented(vector n, char sense) { return sense == '+' ? n : -n; }

// At v = pi / 2 and v = -pi / 2 the circle of constant v shrinks to a point, centre plus or minus
// radius times the axis. The record therefore holds the full turn in u and a single value in v.
// The u interval of the box does not matter, since every u reaches the pole.
QSU_degeneracies sphere_degeneracies(SPHERE_s* s, interval v)
{
    QSU_degeneracies list{nullptr, 0};
    if (parm_in_interval(half_pi, v.low, v.high, 0.0))
        prepend_degeneracy(&list, s->centre + s->radius * s->axis, oriented(s->axis, s->sense), {0.0, two_pi},
                           {half_pi, half_pi}, 1);
    if (parm_in_interval(-half_pi, v.low, v.high, 0.0))
        prepend_degeneracy(&list, s->centre - s->radius * s->axis, oriented(-s->axis, s->sense), {0.0, two_pi},
                           {-half_pi, -half_pi}, 1);
    return list;
}

QSU_degeneracies cone_degeneracies(CONE_s* c, interval v)
{
    QSU_degeneracies list{nullptr, 0};
    // The height along the axis at which the radius comes down to zero. For a radius of 2 and a
    // half angle of 45 degrees it is -2. A sine of zero makes the quotient infinite or undefined,
    // and the finiteness test then leaves the list empty.
    const double w = -(c->radius * c->cos_half_angle / c->sin_half_angle);
    if (std::isfinite(w) && parm_in_interval(w, v.low, v.high, 0.0))
        prepend_degeneracy(&list, c->pvec + w * c->axis, oriented(-c->axis, c->sense), {0.0, two_pi}, {w, w}, 2);
    return list;
}

QSU_degeneracies torus_degeneracies(TORUS_s* t, interval v, double tol)
{
    QSU_degeneracies list{nullptr, 0};
    const double R = t->major_radius, r = t->minor_radius;
    const interval all_u{0.0, two_pi};
    // Three cases: a major radius clearly above the minor one has no singular point; clearly below
    // it, the tube cuts the axis at two points; equal within the tolerance, the tube touches the
    // axis at the centre alone.
    if (std::fabs(R - r) > tol) {
        if (R >= r) return list;
        const double h = std::sqrt(r * r - R * R);
        // Solves R + r * cos(a) = 0 for a between 0 and pi. With R = 1 and r = 2, h is 1.732,
        // atan2 gives -60 degrees and the shift makes it 120, where 1 + 2 * cos(120) = 0. With R =
        // -1 no shift is needed and a is 60 degrees.
        double a = std::atan2(-h / R, 1.0);
        if (a < 0.0) a += std::numbers::pi;
        // The test allows for the period in v: a box from pi to 2 pi holds the angle -a in the
        // form 2 pi - a. The record still carries -a itself.
        if (parm_in_interval(-a, v.low, v.high, two_pi))
            prepend_degeneracy(&list, t->centre - h * t->axis, oriented(-t->axis, t->sense), all_u, {-a, -a}, 2);
        if (parm_in_interval(a, v.low, v.high, two_pi))
            prepend_degeneracy(&list, t->centre + h * t->axis, oriented(t->axis, t->sense), all_u, {a, a}, 2);
        return list;
    }
    constexpr double pi = std::numbers::pi;
    // The angles -pi and pi name the same point at the centre, approached from the two sides of
    // the axis, so each gets a record with its own normal.
    if (parm_in_interval(-pi, v.low, v.high, two_pi))
        prepend_degeneracy(&list, t->centre, oriented(-t->axis, t->sense), all_u, {-pi, -pi}, 2);
    if (parm_in_interval(pi, v.low, v.high, two_pi))
        prepend_degeneracy(&list, t->centre, oriented(t->axis, t->sense), all_u, {pi, pi}, 2);
    return list;
}

// Reports the u ends that the parameter space classes as degenerate, with v across the whole
// blend. The point and normal are left null; QSU_reg_degeneracies fills the point in later by
// evaluation.
QSU_degeneracies blend_degeneracies(node* surface, interval u)
{
    QSU_degeneracies list{nullptr, 0};
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    if (space.u_start == QSU_degenerate && parm_in_interval(space.u.low, u.low, u.high, 0.0))
        prepend_degeneracy(&list, null_vector, null_vector, {space.u.low, space.u.low}, {0.0, 1.0}, 1);
    if (space.u_end == QSU_degenerate && parm_in_interval(space.u.high, u.low, u.high, 0.0))
        prepend_degeneracy(&list, null_vector, null_vector, {space.u.high, space.u.high}, {0.0, 1.0}, 1);
    return list;
}

// The degenerate stretches of a generating curve over [t0, t1] as records
// with the v range given; false (records freed) on failure or an unknown
// type.
bool curve_stretches(QSU_degeneracies* list, node* curve, interval range, interval v_range, int flag)
{
    QCU_degeneracy_list found{nullptr, 0};
    if (QCU_reg_degeneracies(&found, curve, range.low, range.high, static_cast<char>(flag), nullptr) != 0) {
        QCU_free_degeneracies(&found);
        return false;
    }
    bool ok = true;
    int guard = 0;
    for (QCU_degeneracy* d = found.head; d != nullptr && guard < found.count; d = d->next, ++guard) {
        int type = d->kind;
        // Kinds 0 to 2 carry over as the surface's types. Another value fails the whole call,
        // though the loop goes on to its end before the records are freed.
        if (type < 0 || type > 2) {
            type = -1;
            ok = false;
        }
        prepend_degeneracy(list, null_vector, null_vector, d->range, v_range, type);
    }
    QCU_free_degeneracies(&found);
    if (!ok) {
        // Frees everything in the list, not just the records made here, so callers must come in
        // with an empty list. The swept and spun callers empty it first.
        QSU_free_degeneracies(*list);
        *list = {nullptr, 0};
    }
    return ok;
}

int swept_degeneracies(QSU_degeneracies* list, node* surface, interval u, int flag)
{
    *list = {nullptr, 0};
    node* section = reinterpret_cast<SWEPT_SURF_s*>(surface)->section;
    const int t = type_of(section);
    if (no_discontinuity_kind(t)) return 0;
    if (t == PARACURVE_nt || t == CPC_nt || t == PE_CURVE_nt || t == B_CURVE_nt)
        return curve_stretches(list, section, u, null_interval, flag) ? 0 : 2;
    ERR_report(module_name, file_label, "swept_degeneracies", ERR_mild_internal, 0,
               "Unexpected underlying curve: $node", static_cast<void*>(section));
    return 2;
}

int spun_degeneracies(QSU_degeneracies* list, node* surface, interval u, int flag)
{
    *list = {nullptr, 0};
    auto* spun = reinterpret_cast<SPUN_SURF_s*>(surface);
    node* profile = spun->profile;
    const int t = type_of(profile);
    // Parameters at which the profile contributes a pole, where a full turn in v gives a single
    // point. A null value means that there is none at that end.
    const double ends[2] = {spun->start_param, spun->end_param};
    if (no_discontinuity_kind(t)) {
        // These profiles have no degenerate stretches of their own, which leaves the poles as the
        // only candidates.
        for (double e : ends)
            if (e != NULL_DOUBLE && parm_in_interval(e, u.low, u.high, 0.0))
                prepend_degeneracy(list, null_vector, null_vector, {e, e}, {0.0, two_pi}, 1);
        return 0;
    }
    if (t == PARACURVE_nt || t == CPC_nt || t == B_CURVE_nt) {
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, surface);
        const double period = space.u_start == QSU_periodic ? space.u.high - space.u.low : 0.0;
        // A periodic profile range moves the box by whole periods, otherwise the box is cut to the
        // range. The poles below are tested against this interval and not against the caller's.
        const interval clipped = clip_interval_to_range(u.low, u.high, space.u.low, space.u.high, period);
        // A box that misses the profile's range holds nothing.
        if (interval_is_null(clipped)) return 0;
        if (!curve_stretches(list, profile, clipped, {0.0, two_pi}, flag)) return 2;
        for (double e : ends) {
            if (e == NULL_DOUBLE || !parm_in_interval(e, clipped.low, clipped.high, 0.0)) continue;
            // A pole is covered only by a stretch whose own interval holds it.
            bool covered = false;
            int guard = 0;
            // Records may overlap a pole when the profile has a degenerate stretch that runs into
            // the axis; the pole then adds nothing new.
            for (const QSU_degeneracy_t* r = list->head; r != nullptr && guard < list->count; r = r->next, ++guard)
                if (parm_in_interval(e, r->u_range.low, r->u_range.high, 0.0)) covered = true;
            if (!covered) prepend_degeneracy(list, null_vector, null_vector, {e, e}, {0.0, two_pi}, 1);
        }
        return 0;
    }
    ERR_report(module_name, file_label, "spun_degeneracies", ERR_mild_internal, 0,
               "Unexpected underlying curve: $node", static_cast<void*>(profile));
    return 2;
}

int b_surface_reg_degeneracies(QSU_degeneracies* list, node* surface, interval u, interval v, QSU_region* region,
                               double tol);

}  // namespace

// ---------------------------------------------------------------------------
// Parameter routines
// ---------------------------------------------------------------------------

bool parm_in_interval(double t, double low, double high, double period)
{
    // Membership includes both ends within the angular precision, and a null bound is open.
    const double tol = RES_angular();
    const bool passes_low = low == NULL_DOUBLE || t > low || std::fabs(t - low) <= tol;
    const bool passes_high = high == NULL_DOUBLE || t < high || std::fabs(high - t) <= tol;
    if (passes_low && passes_high) return true;
    // The periodic retry needs a low bound to count periods from, and a positive period. Callers
    // without one pass 0.
    if (!(period > 0.0) || low == NULL_DOUBLE || !std::isfinite(t)) return false;
    // Moves t to at most one period above the low bound. For t = -1 in the interval 5 to 6 with
    // period 2 pi, k is -1 and the shifted value is 5.28, which lies inside.
    const double k = std::floor((t - low) / period);
    const double shifted = t - k * period;
    return high == NULL_DOUBLE || shifted < high || std::fabs(high - shifted) <= tol;
}

// Two jobs chosen by the period. With 0 the box is intersected with the range, and a null interval
// tells that they do not meet. Otherwise the box keeps its width and is moved, so its high end may
// lie beyond range_high: with range 0 to 10 and period 10, the box -2 to 3 becomes 8 to 13.
interval clip_interval_to_range(double low, double high, double range_low, double range_high, double period)
{
    if (period == 0.0) {
        const double a = std::max(low, range_low), b = std::min(high, range_high);
        if (a > b) return null_interval;
        return {a, b};
    }
    const double w = std::fabs(high - low);
    // A box as wide as the period, or a period that is null, stands for the whole range.
    if (period == NULL_DOUBLE || w > period || std::fabs(w - period) <= RES_angular()) return {range_low, range_high};
    const double k = std::floor((low - range_low) / period);
    return {low - k * period, high - k * period};
}

// ---------------------------------------------------------------------------
// Discontinuities
// ---------------------------------------------------------------------------

int QSU_reg_discontinuities(QSU_discontinuity_list* list, node* surface, int mode, int level, interval u, interval v,
                            double factor, int flag)
{
    // For a B-surface mode 0 evaluates, 1 reads the control points and 2 does both. Other kinds
    // have no use for 2 and take 0. An offset passes through here before its underlying surface
    // does, so an offset B-surface asked in mode 2 is examined in mode 0.
    if (mode == 2 && type_of(surface) != B_SURFACE_nt) mode = 0;
    *list = {nullptr, 0};
    if (level <= 0) return 0;
    switch (type_of(surface)) {
    case PLANE_nt:
    case CYLINDER_nt:
    case CONE_nt:
    case SPHERE_nt:
    case TORUS_nt:
        return 0;
    case BLENDED_EDGE_nt:
        return blend_discontinuities(list, surface, mode, level, u, v);
    case OFFSET_SURF_nt: {
        // Other levels are refused with 2. At level 2 the records are those of the underlying
        // surface, with its parameters and levels. The guard bounds the recursion through offsets
        // of offsets.
        if (level != 2) return 2;
        QSU_depth_guard depth;
        if (!depth.entered) return 2;
        return QSU_reg_discontinuities(list, reinterpret_cast<OFFSET_SURF_s*>(surface)->surface, mode, level, u, v,
                                       factor, flag);
    }
    case SWEPT_SURF_nt:
        return swept_discontinuities(list, surface, mode, level, u, v);
    case SPUN_SURF_nt:
        return spun_discontinuities(list, surface, mode, level, u, v);
    case B_SURFACE_nt:
        return b_surface_discontinuities(list, surface, mode, level, u, v, factor, flag, RES_linear());
    default:
        return 2;
    }
}

void QSU_free_discontinuities(QSU_discontinuity_list list)
{
    if (list.count <= 0) return;
    QSU_discontinuity_t* r = list.head;
    while (r != nullptr) {
        // The link is read before the record is released, since the memory must not be touched
        // afterwards. A record that fails validation is left alone and the walk goes on to the
        // next.
        QSU_discontinuity_t* next = r->next;
        if (DS_validate(r, 2)) DS_free(r);
        r = next;
    }
}

// ---------------------------------------------------------------------------
// Degeneracies
// ---------------------------------------------------------------------------

void fill_degeneracy_point(QSU_degeneracy_t* record, node* surface)
{
    // Keeps a point that is already known. Otherwise one parameter pair is enough, because the
    // record describes a region that maps to a point: the low end is used, then the high end, then
    // 0, as for the null v range of a swept surface.
    if (!vector_is_null(record->point)) return;
    auto first_set = [](interval range) {
        if (range.low != NULL_DOUBLE) return range.low;
        if (range.high != NULL_DOUBLE) return range.high;
        return 0.0;
    };
    const double u = first_set(record->u_range), v = first_set(record->v_range);
    svec at{};
    const int status = QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, surface, true, false);
    if (status == 0 || status == 3) record->point = at.pvec;
}

int QSU_reg_degeneracies(QSU_degeneracies* list, node* surface, interval u, interval v, int flag, QSU_region* region)
{
    *list = {nullptr, 0};
    // The scope object must live until the function returns, because its destructor restores the
    // precision. Evaluations and curve enquiries made from here on run under the session value,
    // which is also the `tol` handed down.
    const RES_linear_scope session(RES_session_linear());
    if (!session.accepted()) return 2;
    const double tol = RES_session_linear();
    int result = 0;
    switch (type_of(surface)) {
    case PLANE_nt:
    case CYLINDER_nt:
        break;
    case CONE_nt:
        *list = cone_degeneracies(reinterpret_cast<CONE_s*>(surface), v);
        break;
    case SPHERE_nt:
        *list = sphere_degeneracies(reinterpret_cast<SPHERE_s*>(surface), v);
        break;
    case TORUS_nt:
        *list = torus_degeneracies(reinterpret_cast<TORUS_s*>(surface), v, tol);
        break;
    case BLENDED_EDGE_nt:
        *list = blend_degeneracies(surface, u);
        break;
    case OFFSET_SURF_nt: {
        QSU_depth_guard depth;
        if (!depth.entered) return 2;
        // The records keep the points of the underlying surface.
        return QSU_reg_degeneracies(list, reinterpret_cast<OFFSET_SURF_s*>(surface)->surface, u, v, flag, region);
    }
    case PARASURF_nt:
    case CPS_nt:
    case PE_SURF_nt:
        return 2;
    case SWEPT_SURF_nt:
        result = swept_degeneracies(list, surface, u, flag);
        break;
    case SPUN_SURF_nt:
        result = spun_degeneracies(list, surface, u, flag);
        break;
    case B_SURFACE_nt:
        result = b_surface_reg_degeneracies(list, surface, u, v, region, tol);
        break;
    default:
        ERR_report(module_name, file_label, "QSU_reg_degeneracies", ERR_mild_internal, 0,
                   "Received unknown surface:- $node\n", static_cast<void*>(surface));
        return 2;
    }
    if (result == 2) return 2;
    int guard = 0;
    // Fills in the points that the generated kinds and failed evaluations left null. This comes
    // after the check for result 2, so a failed enquiry is not evaluated.
    for (QSU_degeneracy_t* r = list->head; r != nullptr && guard < list->count; r = r->next, ++guard)
        fill_degeneracy_point(r, surface);
    return result;
}

void QSU_free_degeneracies(QSU_degeneracies list)
{
    QSU_degeneracy_t* r = list.head;
    while (r != nullptr) {
        QSU_degeneracy_t* next = r->next;
        if (DS_validate(r, 2)) DS_free(r);
        r = next;
    }
}

// ---------------------------------------------------------------------------
// B-surface degeneracies
// ---------------------------------------------------------------------------

namespace {

// The piece of a B-surface cut to a box, read through its control net.
struct net {
    const NURBS_SURF_s* n;

    int rows() const { return n->n_u_vertices; }
    int columns() const { return n->n_v_vertices; }
    // The first index steps through the u vertices and the second through v, which runs fastest in
    // memory. Indices are not checked here; side_runs and the side passes keep them within rows()
    // and columns().
    const double* raw(int i, int j) const { return n->bspline_vertices->vertices + (i * columns() + j) * n->vertex_dim; }
    double weight(int i, int j) const { return n->rational ? raw(i, j)[n->vertex_dim - 1] : 1.0; }
    vector point(int i, int j) const
    {
        const double* p = raw(i, j);
        const double w = weight(i, j);
        return n->rational ? vector{p[0] / w, p[1] / w, p[2] / w} : vector{p[0], p[1], p[2]};
    }
    // The valid range of a direction (true: u).
    interval valid(bool in_u) const
    {
        const direction_data d = direction_of(n, in_u);
        return {d.knots[d.first_valid], d.knots[d.last_valid]};
    }
    // The distinct knot holding expanded position k.
    double knot_at_position(bool in_u, int k) const
    {
        const direction_data d = direction_of(n, in_u);
        // Counts through the multiplicities to treat the knots as if each were written out as
        // often as it repeats. With multiplicities 4, 1, 4, positions 0 to 3 give the first knot,
        // 4 the second and 5 to 8 the third. A position past the end gives the last knot.
        int sum = 0;
        for (int i = 0; i < d.n_knots; ++i) {
            sum += d.mult[i];
            if (sum > k) return d.knots[i];
        }
        return d.knots[d.n_knots - 1];
    }
};

// Compares squared lengths, which saves the root and is equivalent for a tolerance that is not
// negative.
bool coincident(vector a, vector b, double tol)
{
    const vector d = snapped(a - b);
    return dot(d, d) <= tol * tol;
}

// True when no record covers the parameter pair. Later passes ask this before adding a point, so a
// point on a collapsed side is not reported again. Periodic directions are compared modulo their
// valid range.
bool parms_outside_degeneracies(double u, double v, const QSU_degeneracies* list, const net& piece)
{
    const interval vu = piece.valid(true), vv = piece.valid(false);
    const double pu = piece.n->u_periodic ? vu.high - vu.low : 0.0;
    const double pv = piece.n->v_periodic ? vv.high - vv.low : 0.0;
    int guard = 0;
    for (const QSU_degeneracy_t* r = list->head; r != nullptr && guard < list->count; r = r->next, ++guard)
        if (parm_in_interval(u, r->u_range.low, r->u_range.high, pu) &&
            parm_in_interval(v, r->v_range.low, r->v_range.high, pv))
            return false;
    return true;
}

// One side of the piece for pass 1: `in_u` the u sides (rows), `start` the
// start side.
void side_runs(QSU_degeneracies* list, const net& piece, bool in_u, bool start, char sense, double tol)
{
    // A u side is the first or last row of the net and runs along v; a v side is the first or last
    // column and runs along u. `side` reads the boundary points and `next` the line of points one
    // step inward, which shapes the surface near the collapsed side.
    const int side_length = in_u ? piece.columns() : piece.rows();
    const int depth = in_u ? piece.rows() : piece.columns();
    if (side_length < 2 || depth < 2) return;
    const int boundary = start ? 0 : depth - 1;
    const int inward = start ? 1 : depth - 2;
    const int d = in_u ? piece.n->v_degree : piece.n->u_degree;
    auto side = [&](int k) { return in_u ? piece.point(boundary, k) : piece.point(k, boundary); };
    auto next = [&](int k) { return in_u ? piece.point(inward, k) : piece.point(k, inward); };
    // Reversed on the u end and v start sides for sense '+', on the others
    // otherwise.
    const bool reversed_side = in_u ? !start : start;
    const bool reverse = sense == '+' ? reversed_side : !reversed_side;
    auto orient = [&](vector n) { return reverse ? -n : n; };
    // The sign of the turning depends on which side is walked and on the surface's sense. These
    // two factors remove both influences, so that types 3 and 4 keep one meaning on the four
    // sides.
    const double turn_side = (in_u ? start : !start) ? 1.0 : -1.0;
    const double turn_sense = sense == '+' ? 1.0 : -1.0;
    const interval valid_u = piece.valid(true), valid_v = piece.valid(false);
    int j = 0;
    while (j < side_length - 1) {
        const vector P = side(j);
        // A span of degree d is shaped by d + 1 consecutive points, so the boundary shrinks to a
        // point there when that many coincide. For d = 3 and points A A B B B B C, the two A are
        // too few and are stepped over, and the four B form a run.
        int k = 1;
        while (k <= d && j + k < side_length && coincident(side(j + k), P, tol)) ++k;
        if (k <= d) {
            j += k;
            continue;
        }
        // Extends the run past its first span. Points are compared with the first one and not with
        // their neighbour, so small steps cannot add up to a drift beyond the tolerance.
        int L = d + 1;
        while (j + L < side_length && coincident(side(j + L), P, tol)) ++L;
        vector normal = null_vector;
        int type;
        if (L < 3) {
            // Two coincident points of a degree 1 side: the two inward neighbours and P span one
            // triangle, whose normal serves. If they are in line the normal stays null.
            const vector n = cross(next(j) - P, next(j + 1) - P);
            if (dot(n, n) > tol * tol) normal = orient(MAT_normalise(n));
            type = 1;
        } else {
            // a and b are spokes from the collapsed point to successive inward points, so the loop
            // reads the run as a fan around P. It gathers the turning of the fan and the sum of
            // the unit normals of neighbouring spokes.
            vector a = next(j) - P, b = next(j + 1) - P, sum{0.0, 0.0, 0.0};
            bool positive = false, negative = false, both_parameters = false;
            for (int m = j + 2; m <= j + L - 1 && m < side_length; ++m) {
                const vector prev = a;
                a = b;
                b = next(m) - P;
                // A spoke of no length means that the inward line has collapsed onto P as well, so
                // the fan has no usable shape there. The run gets type 2 and a null normal.
                if (length(prev) <= tol || length(a) <= tol || length(b) <= tol) {
                    ERR_report(module_name, file_label, "b_surface_reg_degeneracies", ERR_warning, 0,
                               "Code not written to handle degeneracy in both parameters.");
                    both_parameters = true;
                    break;
                }
                // The triple product of three neighbouring spokes: zero when they lie in one
                // plane, otherwise signed by the side on which the middle one stands out. Dividing
                // by the outer two lengths leaves a value in the scale of the middle spoke.
                const double t = dot(cross(prev, b), a) / (length(b) * length(prev));
                if (std::fabs(t) > tol) {
                    const double sign = (t > 0.0 ? 1.0 : -1.0) * turn_sense * turn_side;
                    if (sign > 0.0)
                        positive = true;
                    else
                        negative = true;
                }
                const vector c = snapped(cross(prev, a));
                if (length(c) > tol) sum = sum + MAT_normalise(c);
            }
            if (both_parameters) {
                type = 2;
            } else {
                // The loop adds the pair behind the current spoke, so the last pair of the fan is
                // still missing. A run of 4 has three pairs, two from the loop and this one.
                const vector c = cross(a, b);
                if (length(c) > tol) sum = sum + MAT_normalise(c);
                // No turning beyond the tolerance gives 1, one sign alone gives 3 or 4, and both
                // signs together give 5.
                type = positive ? (negative ? 5 : 3) : (negative ? 4 : 1);
                if (length(sum) > tol) normal = orient(MAT_normalise(sum));
            }
        }
        interval u_range, v_range;
        if (in_u) {
            // The collapsed stretch reaches from the start of the run's first span to the end of
            // its last. For d = 3, j = 2 and L = 4 these are knot positions 5 and 6.
            const double lo = piece.knot_at_position(false, j + piece.n->v_degree);
            const double hi = piece.knot_at_position(false, j + L);
            v_range = {lo, hi};
            const double at = start ? valid_u.low : valid_u.high;
            u_range = {at, at};
        } else {
            const double lo = piece.knot_at_position(true, j + piece.n->u_degree);
            const double hi = piece.knot_at_position(true, j + L);
            u_range = {lo, hi};
            const double at = start ? valid_v.low : valid_v.high;
            v_range = {at, at};
        }
        append_degeneracy(list, new_degeneracy(P, normal, u_range, v_range, type));
        j += L;
    }
}

// Pass 2 at one end of the box: `in_u` a u end (value `at`), over the
// knots of the other direction inside the box with multiplicity at least
// that direction's degree.
void box_end_points(QSU_degeneracies* list, B_SURFACE_s* b, const net& piece, bool in_u, double at, interval across,
                    double tol)
{
    const double eps = RES_angular();
    // The knots examined are those of the direction along the end, which is the opposite of
    // `in_u`. At a u end the candidates are therefore v knots, paired with the fixed u value.
    const direction_data d = direction_of(piece.n, !in_u);
    for (int i = 0; i < d.n_knots; ++i) {
        const double k = d.knots[i];
        if (k < across.low - eps || k > across.high + eps || d.mult[i] < d.degree) continue;
        const double u = in_u ? at : k, v = in_u ? k : at;
        // (derivative in u?, hand u, hand v) in the order tried.
        struct trial {
            bool along_u;
            bool hand_u;
            bool hand_v;
        };
        // The derivative along the end is tried first from below and then from above the knot, and
        // after that the derivative across the end from above in both directions. The first that
        // vanishes settles the point.
        const trial u_end_trials[3] = {{false, false, false}, {false, false, true}, {true, true, true}};
        const trial v_end_trials[3] = {{true, false, false}, {true, true, false}, {false, true, true}};
        const trial* trials = in_u ? u_end_trials : v_end_trials;
        for (int t = 0; t < 3; ++t) {
            vector point{}, derivs[2];
            int status = 1;
            QSU__svec_at_parms_b_surface(&point, &status, derivs, trials[t].along_u ? 1 : 0, trials[t].along_u ? 0 : 1,
                                         u, v, b, false, true, trials[t].hand_u, trials[t].hand_v);
            if (status != 0) continue;
            const vector dv = snapped(derivs[1]);
            // Only a derivative of zero length, within the tolerance, makes the point degenerate;
            // otherwise the next trial follows.
            if (dot(dv, dv) > tol * tol) continue;
            // The break that follows applies even when the point is already covered, since further
            // trials would look at the same parameters.
            if (parms_outside_degeneracies(u, v, list, piece))
                append_degeneracy(list, new_degeneracy(point, null_vector, {u, u}, {v, v}, 2));
            break;
        }
    }
}

bool side_weight_ratios_even(const net& piece, bool in_u, bool start, double tol)
{
    const int side_length = in_u ? piece.columns() : piece.rows();
    const int depth = in_u ? piece.rows() : piece.columns();
    const int boundary = start ? 0 : depth - 1;
    const int inward = start ? 1 : depth - 2;
    double low = 0.0, high = 0.0;
    for (int k = 0; k < side_length; ++k) {
        const double wb = in_u ? piece.weight(boundary, k) : piece.weight(k, boundary);
        const double wi = in_u ? piece.weight(inward, k) : piece.weight(k, inward);
        // Tells whether the weights change by the same proportion from the boundary to the inward
        // line all along the side. The spread between the largest and smallest ratio can only
        // grow, so the loop may stop as soon as it exceeds the tolerance.
        const double ratio = start ? wb / wi : wi / wb;
        if (k == 0) low = high = ratio;
        low = std::min(low, ratio);
        high = std::max(high, ratio);
        if (high - low > tol) return false;
    }
    return true;
}

// Decides whether the derivative across a side can be read from the first two lines of control
// points. The end knot must have a multiplicity of at least the degree, so that the boundary line
// lies on the surface, and a rational piece must have even weight ratios.
bool side_may_collapse(const net& piece, bool in_u, bool start, double tol)
{
    const direction_data cross_dir = direction_of(piece.n, in_u);
    const int end_knot = start ? 0 : cross_dir.n_knots - 1;
    if (cross_dir.mult[end_knot] < cross_dir.degree) return false;
    if (!piece.n->rational) return true;
    return side_weight_ratios_even(piece, in_u, start, tol);
}

void add_side_point_degeneracy(QSU_degeneracies* list, double t, bool in_u, bool start, B_SURFACE_s* b,
                               const net& piece, double tol)
{
    (void)tol;
    const direction_data cross_dir = direction_of(piece.n, in_u);
    const double end = start ? cross_dir.knots[0] : cross_dir.knots[cross_dir.n_knots - 1];
    const double u = in_u ? end : t, v = in_u ? t : end;
    if (!parms_outside_degeneracies(u, v, list, piece)) return;
    vector point{};
    int status = 1;
    QSU__svec_at_parms_b_surface(&point, &status, nullptr, 0, 0, u, v, b, false, false, false, false);
    // A null point is not lost: QSU_reg_degeneracies tries again from the record's parameters.
    if (status != 0) point = null_vector;
    prepend_degeneracy(list, point, null_vector, {u, u}, {v, v}, 2);
}

// Owns a temporary B-curve until the scope ends.
struct curve_release {
    node* curve = nullptr;
    ~curve_release()
    {
        if (curve != nullptr) GDS_delete_node(curve);
    }
};

// Builds a curve whose points are the derivatives across the side, taken along it. Where that
// curve passes through the origin the cross derivative vanishes, and the side point is a
// candidate. An answer of 2 reports a failure, but records added before it stay in the list.
int side_cross_derivative_degeneracies(QSU_degeneracies* list, B_SURFACE_s* b, const net& piece, bool in_u,
                                       bool start, double tol)
{
    const int side_length = in_u ? piece.columns() : piece.rows();
    const int depth = in_u ? piece.rows() : piece.columns();
    const direction_data cross_dir = direction_of(piece.n, in_u);
    const direction_data along = direction_of(piece.n, !in_u);
    if (depth < 2 || cross_dir.n_knots < 2) return 2;
    // h is negative on an end side, so the curve's vectors may point the other way there. The
    // tests below look at distance from the origin alone, which the sign does not change.
    const double h = start ? cross_dir.knots[1] - cross_dir.knots[0]
                           : cross_dir.knots[cross_dir.n_knots - 2] - cross_dir.knots[cross_dir.n_knots - 1];
    const double scale = cross_dir.degree / h;
    std::vector<double> vertices;
    vertices.reserve(static_cast<std::size_t>(side_length) * 4);
    for (int k = 0; k < side_length; ++k) {
        const int first = start ? 0 : depth - 2, second = start ? 1 : depth - 1;
        const vector a = in_u ? piece.point(first, k) : piece.point(k, first);
        const vector c = in_u ? piece.point(second, k) : piece.point(k, second);
        const vector diff = a - c;
        const double w = (in_u ? piece.weight(start ? 0 : depth - 1, k) : piece.weight(k, start ? 0 : depth - 1)) / scale;
        // Stored as the weighted point (the difference itself) and the
        // weight, so that the curve's point is the difference times the
        // cross degree over the end span, divided by the boundary weight:
        // the derivative across the side, which the tolerance then judges.
        vertices.insert(vertices.end(), {diff.x, diff.y, diff.z, w});
    }
    std::vector<int> mult(along.mult, along.mult + along.n_knots);
    B_CURVE_s* made = nullptr;
    // Knots classified, no closure work and no check: a curve of side
    // vectors need not close even where the surface does.
    if (CNS_b_curve(&made, along.degree, side_length, vertices.data(), along.n_knots, along.knots, mult.data(), true,
                    1, false, false, along.periodic, false, along.periodic, true, 4, false, 1, DS_temporary) != 0 ||
        made == nullptr)
        return 2;
    curve_release owned{reinterpret_cast<node*>(made)};
    node* curve = owned.curve;
    QCU_degeneracy_list found{nullptr, 0};
    if (QCU_reg_degeneracies(&found, curve, NULL_DOUBLE, NULL_DOUBLE, 0, nullptr) == 2) {
        QCU_free_degeneracies(&found);
        return 2;
    }
    int answer = 0;
    if (found.head != nullptr) {
        int guard = 0;
        for (QCU_degeneracy* d = found.head; d != nullptr && guard < found.count; d = d->next, ++guard) {
            // A stretch where the derivative curve stands still is represented by its middle.
            // Standing still is not enough: on a flat patch with equal steps the curve is one
            // point away from the origin. The length test below lets through only stretches at the
            // origin.
            const double t = 0.5 * (d->range.low + d->range.high);
            cvec at{};
            const int status = QCU_cvec_at_parm(&at, nullptr, 0, t, curve);
            if (status == 3 || status == 4) {
                answer = 2;
                continue;
            }
            if (status == 0 && length(snapped(at.pvec)) <= tol)
                add_side_point_degeneracy(list, t, in_u, start, b, piece, tol);
        }
        QCU_free_degeneracies(&found);
        return answer;
    }
    cvec on{};
    // Without such stretches the curve can still pass through the origin at a single parameter,
    // which is searched for directly.
    if (COI_pvec_curve(&on, vector{0.0, 0.0, 0.0}, curve, RES_linear())) {
        QCU_parameterise_cvec(&on, 0);
        if (on.t != NULL_DOUBLE) {
            // Confirmed at the side point itself: the derivative across the
            // side vanishes there.
            const double end = start ? cross_dir.knots[0] : cross_dir.knots[cross_dir.n_knots - 1];
            const double u = in_u ? end : on.t, v = in_u ? on.t : end;
            vector point{}, derivs[2];
            int status = 1;
            QSU__svec_at_parms_b_surface(&point, &status, derivs, in_u ? 1 : 0, in_u ? 0 : 1, u, v, b, false, false,
                                         false, false);
            if (status == 0 && length(snapped(derivs[1])) <= tol)
                add_side_point_degeneracy(list, on.t, in_u, start, b, piece, tol);
        }
    }
    return answer;
}

int b_surface_side_degeneracies(QSU_degeneracies* list, B_SURFACE_s* b, const net& piece, double tol)
{
    // v start, u start, v end, u end.
    const bool in_u[4] = {false, true, false, true};
    const bool start[4] = {true, true, false, false};
    for (int side = 0; side < 4; ++side) {
        if (!side_may_collapse(piece, in_u[side], start[side], tol)) continue;
        // Stops at the first side that fails; the sides after it are not examined.
        if (side_cross_derivative_degeneracies(list, b, piece, in_u[side], start[side], tol) == 2) return 2;
    }
    return 0;
}

// The region's piece for this surface and box, cut when the record holds
// none that matches; null when the cut fails.
const NURBS_SURF_s* region_piece(QSU_region* region, node* surface, const NURBS_SURF_s* nurbs, interval u, interval v)
{
    // Room for the cut piece, which can need more vertices and knots than the source because knots
    // are inserted at the ends of the box. A 4 by 4 net of degree 3 with three reals per vertex
    // gets (4 + 6) * (4 + 6) * 3 = 300 reals. The distinct knots get two extra in each direction.
    const int reals = (nurbs->n_v_vertices + 2 * nurbs->v_degree) * (nurbs->n_u_vertices + 2 * nurbs->u_degree) *
                      nurbs->vertex_dim;
    const int u_knots = nurbs->n_u_knots + 2, v_knots = nurbs->n_v_knots + 2;
    // A piece allocated for a smaller surface is made again at this size.
    if (region->data != nullptr && (region->n_vertex_doubles < reals || region->n_u_knots < u_knots ||
                                    region->n_v_knots < v_knots)) {
        // The key is cleared together with the data, so the new, still empty piece cannot be
        // mistaken for an earlier cut.
        BGE_free_nurbs_surf(region->data);
        region->data = nullptr;
        region->surface = nullptr;
        region->u = region->v = null_interval;
    }
    if (region->data == nullptr) {
        region->data = BGE_create_nurbs_surf(reals, u_knots, v_knots);
        region->n_vertex_doubles = reals;
        region->n_u_knots = u_knots;
        region->n_v_knots = v_knots;
        region->surface = nullptr;
        region->u = region->v = null_interval;
    }
    const double eps = RES_angular();
    auto same = [&](interval a, interval b) {
        return !interval_is_null(a) && std::fabs(a.low - b.low) <= eps && std::fabs(a.high - b.high) <= eps;
    };
    // The earlier cut is used again when the surface node is the same and the box agrees within
    // the angular precision. A null key matches no box.
    if (region->surface == surface && same(region->u, u) && same(region->v, v)) return region->data;
    // The key is dropped before the cut and written after it succeeds. A cut that fails halfway
    // therefore leaves a piece that the next call will not reuse.
    region->surface = nullptr;
    region->u = region->v = null_interval;
    if (BSU_extract_region(region->data, nurbs, u.low, u.high, v.low, v.high, true, region->data,
                           region->n_vertex_doubles, region->n_u_knots, region->n_v_knots) != 0)
        return nullptr;
    region->surface = surface;
    region->u = u;
    region->v = v;
    return region->data;
}

int b_surface_reg_degeneracies(QSU_degeneracies* list, node* surface, interval u, interval v, QSU_region* region,
                               double tol)
{
    auto* b = reinterpret_cast<B_SURFACE_s*>(surface);
    const NURBS_SURF_s* nurbs = b->nurbs;
    // The region record is required here, unlike for the other kinds, because it owns the cut
    // piece that the passes read.
    if (nurbs == nullptr || region == nullptr) return 2;
    const NURBS_SURF_s* cut = region_piece(region, surface, nurbs, u, v);
    if (cut == nullptr) return 2;
    const net piece{cut};
    const char sense = b->sense;
    // The order of the passes matters. Collapsed sides are recorded first, and the later passes
    // leave out points that those records already cover.
    side_runs(list, piece, true, true, sense, tol);
    side_runs(list, piece, true, false, sense, tol);
    side_runs(list, piece, false, true, sense, tol);
    side_runs(list, piece, false, false, sense, tol);
    // The box ends are evaluated on the surface itself, while the knots that choose the points
    // come from the cut piece. The fourth interval limits those knots to the box in the other
    // direction.
    box_end_points(list, b, piece, true, u.low, v, tol);
    box_end_points(list, b, piece, true, u.high, v, tol);
    box_end_points(list, b, piece, false, v.low, u, tol);
    box_end_points(list, b, piece, false, v.high, u, tol);
    (void)b_surface_side_degeneracies(list, b, piece, tol);
    // The last pass adds single points to the list and its failure does not change this answer, so
    // the records of the first two passes are kept.
    return 0;
}

}  // namespace
