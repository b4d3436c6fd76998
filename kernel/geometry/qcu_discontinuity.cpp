// Curve discontinuities: the parameters inside an interval at which a curve
// is not smooth, geometrically (its tangent direction or curvature jumps)
// or parametrically (its first or second derivative jumps). Only B-curves
// and SP-curves can have them: conics have none and the other procedural
// kinds answer "not available".
//
// Invariants:
// - Records are linked in the order found, in the direction of the walk;
//   the list's count is authoritative.
// - In first-only mode the caller's record (the list's head on entry)
//   receives the first discontinuity and the walk stops there.
// - The seam knot of a periodic B-curve is examined at most once per call.
// - The SP-curve crossing search runs with RES_linear at the session value,
//   restored on every exit.
#include "kernel/geometry/qcu.h"

#include "kernel/construct/cns.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/icc.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_DISCONTINUITY";

// A null node answers 1 instead of being dereferenced, so callers may switch on the result without
// a check of their own.
int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

// Components smaller than RES_small become exact zeros, so rounding noise left by a subtraction
// adds nothing to the lengths computed from the vector.
vector snapped(vector v)
{
    if (std::fabs(v.x) < RES_small) v.x = 0.0;
    if (std::fabs(v.y) < RES_small) v.y = 0.0;
    if (std::fabs(v.z) < RES_small) v.z = 0.0;
    return v;
}

// Gives a squared length, so distance tests compare it with tau * tau and need no square root.
double squared(vector v)
{
    v = snapped(v);
    return dot(v, v);
}

// Appends records to a list: the first goes into the caller's record in
// first-only mode, the others into new blocks of work memory.
struct writer {
    QCU_discontinuity_list* list;
    QCU_discontinuity* pending;  // the caller's record still to be written
    // Tail of the list. Null means the next new block becomes the head, so whoever detaches the
    // list has to clear this together with the head.
    QCU_discontinuity* last;
    bool first_only;
    // Kept here rather than in the walk because a wrapping interval is scanned in two calls that
    // share one writer.
    bool seam_examined;

    // The pending record is already the list's head, so it is filled without linking. Later
    // records are hung on the tail, or become the head when there is no tail.
    void add(double parameter, int kind, int order)
    {
        QCU_discontinuity* record = pending;
        if (record != nullptr) {
            pending = nullptr;
        } else {
            // The tag 2 has to match the one QCU_free_discontinuities validates against, or the
            // block would not be released.
            record = static_cast<QCU_discontinuity*>(DS_alloc(sizeof(QCU_discontinuity), 2, nullptr));
            if (last != nullptr)
                last->next = record;
            else
                list->head = record;
        }
        *record = {nullptr, parameter, kind, order};
        last = record;
        ++list->count;
    }

    bool done() const { return first_only && list->count > 0; }
};

// The curvature vector from the first two derivatives.
vector curvature(vector d1, vector d2)
{
    // Removes from d2 its part along d1, then divides by the squared speed, which makes the result
    // independent of parametrisation. With d1 = (2,0,0) and d2 = (3,4,0): s = 4, the part along d1
    // is (3,0,0), and the result is (0,4,0) / 4 = (0,1,0). The caller must rule out a zero d1.
    const double s = dot(d1, d1);
    return (1.0 / s) * (d2 - (dot(d2, d1) / s) * d1);
}

// Rational vertices are stored multiplied by their weight, with the weight last, so (2,4,2) in
// dimension 3 is the point (1,2,0) of weight 2. Coordinates the curve does not have come back as
// zero.
vector control_point(const NURBS_CURVE_s* n, int i, double* weight)
{
    const int dim = n->vertex_dim;
    const double* p = n->bspline_vertices->vertices + i * dim;
    if (n->rational) {
        const int coordinates = dim - 1;
        const double w = p[dim - 1];
        *weight = w;
        return {p[0] / w, coordinates > 1 ? p[1] / w : 0.0, coordinates > 2 ? p[2] / w : 0.0};
    }
    *weight = 1.0;
    return {p[0], dim > 1 ? p[1] : 0.0, dim > 2 ? p[2] : 0.0};
}

// The control points b - 1, b, b + 1 (wrapping at the ends) and their
// weights; false when b is not a control point index.
bool three_points(vector P[3], double w[3], const NURBS_CURVE_s* n, int b)
{
    const int N = n->n_vertices;
    if (b < 0 || b >= N || N < 3) return false;
    // Wrapping takes the last control point to coincide with the first, so it steps over the
    // duplicate: with N = 5, both b = 0 and b = 4 get neighbours 3 and 1. Stepping from 0 to N - 1
    // would give a leg of zero length.
    const int a = b == 0 ? N - 2 : b - 1;
    const int c = b == N - 1 ? 1 : b + 1;
    P[0] = control_point(n, a, &w[0]);
    P[1] = control_point(n, b, &w[1]);
    P[2] = control_point(n, c, &w[2]);
    return true;
}

// Compares the directions of the two control polygon legs meeting at point b. The longer leg is
// scaled to the length of the shorter, and what then remains of their difference is measured
// against tau.
bool QCU__knot_leg_g1_test(writer& out, const NURBS_CURVE_s* n, int m, int b, double tau)
{
    vector P[3];
    double w[3];
    if (!three_points(P, w, n, b)) return false;
    vector u = P[1] - P[0], v = P[2] - P[1];
    const double uu = squared(u), vv = squared(v);
    // A leg no longer than tau has no dependable direction, so nothing is recorded; this also
    // keeps the divisions below away from zero.
    if (uu <= tau * tau || vv <= tau * tau) return false;
    const double lu = std::sqrt(uu), lv = std::sqrt(vv);
    if (lu - lv > tau)
        u = (lv / lu) * u;
    else
        v = (lu / lv) * v;
    // Legs (4,0) and (2,0) scale to the same vector and pass as smooth. Legs (4,0) and (0,2)
    // become (2,0) and (0,2), whose squared difference of 8 is recorded as a first-order geometric
    // break.
    if (squared(u - v) <= tau * tau) return false;
    out.add(n->knots->knots[m], 0, 1);
    return true;
}

// Compares the one-sided first derivatives without evaluating the curve: each is proportional to
// the leg on its side times the far point's weight, divided by the knot span on that side. Factors
// common to both sides, the degree and the middle weight, are left out.
bool QCU__knot_c1_test(writer& out, const NURBS_CURVE_s* n, int m, int b, double tau)
{
    vector P[3];
    double w[3];
    if (!three_points(P, w, n, b)) return false;
    const double* k = n->knots->knots;
    const int count = n->n_knots;
    const double eps = RES_angular();
    double dl = m == 0 ? k[count - 1] - k[count - 2] : k[m] - k[m - 1];
    double dr = m == count - 1 ? k[1] - k[0] : k[m + 1] - k[m];
    // Keeps a degenerate span from causing a division by zero.
    dl = std::max(dl, eps), dr = std::max(dr, eps);
    // Multiplying by a parameter length turns the derivative jump into a distance comparable with
    // tau. For degree 3, unit weights, spans 2 and 1 and legs (2,0) and (1,0), h is 0.25 and both
    // sides come to (0.25,0), so the knot passes.
    const double h = std::min(dl, dr) / (n->degree + 1);
    const vector L = (h * w[0] / dl) * (P[1] - P[0]);
    const vector R = (h * w[2] / dr) * (P[2] - P[1]);
    if (squared(L - R) <= tau * tau) return false;
    out.add(k[m], 1, 1);
    return true;
}

// One-sided first and second derivatives at a knot.
void sided_derivatives(vector L[3], vector R[3], node* curve, double t, int order)
{
    cvec at{};
    // An order 1 request asks for nothing in slot 2, so zeroing gives that slot a defined value.
    for (int i = 0; i < 3; ++i) L[i] = R[i] = {0, 0, 0};
    QCU_handed_cvec_at_parm(&at, L, order, t, curve, false);
    QCU_handed_cvec_at_parm(&at, R, order, t, curve, true);
}

// Both first derivatives must be clearly non-zero because curvature divides by their squared
// length; otherwise no jump is reported.
bool curvature_jumps(vector L1, vector L2, vector R1, vector R2, double tau)
{
    if (!(squared(L1) > tau && squared(R1) > tau)) return false;
    return squared(curvature(L1, L2) - curvature(R1, R2)) > tau * tau;
}

// Mode 0 compares curvature vectors, which do not depend on parametrisation, while mode 1 compares
// the raw second derivatives. Either way the record carries order 2.
bool QCU__knot_second_order_test(writer& out, B_CURVE_s* b, int m, int mode, double tau)
{
    const NURBS_CURVE_s* n = b->nurbs;
    const double* k = n->knots->knots;
    vector L[3], R[3];
    sided_derivatives(L, R, reinterpret_cast<node*>(b), k[m], 2);
    if (mode == 0) {
        if (!curvature_jumps(L[1], L[2], R[1], R[2], tau)) return false;
        out.add(k[m], 0, 2);
        return true;
    }
    const int count = n->n_knots;
    // The jump in the second derivative is weighted by the shorter neighbouring span before it
    // meets tau. The first and last knots have a neighbour on one side alone, so that span is
    // used.
    double h;
    if (m == 0)
        h = k[1] - k[0];
    else if (m == count - 1)
        h = k[m] - k[m - 1];
    else
        h = std::min(k[m] - k[m - 1], k[m + 1] - k[m]);
    if (squared(h * (L[2] - R[2])) <= tau * tau) return false;
    out.add(k[m], 1, 2);
    return true;
}

// Tests tangent direction and curvature from one-sided derivatives instead of control polygon
// legs. The bounds are expected in ascending order even for a reversed walk, as direction is
// carried by the flag alone.
void bcu_g_discon(writer& out, B_CURVE_s* b, double lo, double hi, bool reversed, int order, double tau)
{
    if (reversed && lo > hi)
        ERR_report(module_name, file_label, "bcu_g_discon", ERR_warning, 0,
                   "Interval and reversed flag are incosistent");
    const NURBS_CURVE_s* n = b->nurbs;
    const bool periodic = !QCU_b_curve_start_bounded(b);
    const interval range = QCU_b_curve_interval(b);
    if (!periodic) {
        // On an open curve each bound outside the range is clamped by itself. On a periodic curve
        // one bound outside is enough to widen the search to the whole range.
        if (!QCU__parm_in_range(lo, range.low, range.high, 0.0)) lo = range.low;
        if (!QCU__parm_in_range(hi, range.low, range.high, 0.0)) hi = range.high;
    } else if (!QCU__parm_in_range(lo, range.low, range.high, 0.0) ||
               !QCU__parm_in_range(hi, range.low, range.high, 0.0)) {
        lo = range.low, hi = range.high;
    }
    const int count = n->n_knots;
    const double* k = n->knots->knots;
    int k0 = NULL_INT, k1 = NULL_INT;
    // An inconsistent interval is taken as received: it holds no knot.
    if (!get_relevant_knots(&k0, &k1, count, k, lo, hi)) return;
    const int p = n->degree;
    const BGE_mult* mult = reinterpret_cast<const BGE_mult*>(n->knot_mult->mult);
    // s0 and s1 are the knots at the two ends of the curve: those strictly between them are
    // interior, and on a periodic curve the two are one and the same seam point.
    const int s0 = BGE_knot_index_from_start(p + 1, count, mult);
    const int s1 = BGE_knot_index_from_end(p + 1, count, mult);
    const int walk = std::min(order, 2);
    for (int step = 0; step <= k1 - k0; ++step) {
        const int i = reversed ? k1 - step : k0 + step;
        const bool at_seam = i == s0 || i == s1;
        // A knot of multiplicity m leaves degree minus m continuous derivatives. In a cubic, a
        // double knot gives 3 - 2 = 1, so it is examined for order 2 and skipped for order 1. The
        // seam is examined whatever its multiplicity.
        const bool interior = p - mult[i] < order && s0 < i && i < s1;
        if (!interior && !(periodic && at_seam && !out.seam_examined)) continue;
        if (at_seam) out.seam_examined = true;
        vector L[3], R[3];
        sided_derivatives(L, R, reinterpret_cast<node*>(b), k[i], walk);
        double after, before;
        // At the seam the span after lies at the start of the knot vector and the span before at
        // its end, whichever of the two seam knots the walk has met.
        if (at_seam) {
            after = k[s0 + 1] - k[s0];
            before = k[s1] - k[s1 - 1];
        } else {
            after = k[i + 1] - k[i];
            before = k[i] - k[i - 1];
        }
        // Derivative times span gives a length, so the comparisons with tau below are between
        // distances.
        const vector Lv = before * L[1], Rv = after * R[1];
        const double lL = std::sqrt(squared(Lv)), lR = std::sqrt(squared(Rv));
        // Stays false when both scaled tangents are too short to give a direction, so such a knot
        // is recorded. Otherwise the longer tangent is shrunk to the shorter one's length, leaving
        // direction as the difference.
        bool continuous = false;
        if (lL - lR > tau)
            continuous = squared(Rv - (lR / lL) * Lv) <= tau * tau;
        else if (lR > tau)
            continuous = squared(Lv - (lL / lR) * Rv) <= tau * tau;
        if (!continuous) {
            out.add(k[i], 0, 1);
            if (out.first_only) return;
        } else if (order >= 2 && curvature_jumps(L[1], L[2], R[1], R[2], tau)) {
            out.add(k[i], 0, 2);
            if (out.first_only) return;
        }
    }
}

// Walks the distinct knots from lo up to hi (or hi down to lo when
// reversed), testing each that may break continuity of the order asked.
void QCU__scan_knots_for_disc(writer& out, B_CURVE_s* b, double lo, double hi, bool reversed, int mode, int order,
                         bool include_first, bool include_last, double tau)
{
    const NURBS_CURVE_s* n = b->nurbs;
    // vertex_dim counts the weight, so a rational planar curve has 3 and takes the derivative walk
    // as well; the polygon leg test serves non-rational 2-D curves.
    if (mode == 0 && n->vertex_dim != 2) {
        bcu_g_discon(out, b, lo, hi, reversed, order, tau);
        return;
    }
    const double eps = RES_angular();
    const int count = n->n_knots;
    const double* k = n->knots->knots;
    const BGE_mult* mult = reinterpret_cast<const BGE_mult*>(n->knot_mult->mult);
    const int p = n->degree;
    const int s = reversed ? -1 : 1;
    // lo and hi ascend in both directions of walk; near and far are the same bounds in the order
    // the walk meets them.
    const double near = reversed ? hi : lo, far = reversed ? lo : hi;
    int i = reversed ? count - 1 : 0;
    int bi = reversed ? n->n_vertices : -1;  // control point index of knot i
    // The multiplicity added is that of the knot being left, so bi must change before i. For a
    // cubic with multiplicities 4, 3, 4 and 7 control points, a forward walk reaches knot 1 with
    // bi = -1 + 4 = 3 and a reversed one with 7 - 4 = 3: the point both pieces share.
    auto advance = [&] {
        bi += s * mult[i];
        i += s;
    };
    while (i >= 0 && i < count && (reversed ? k[i] > near + eps : k[i] < near - eps)) advance();
    if (i >= 0 && i < count && std::fabs(k[i] - near) <= eps && !include_first) advance();
    for (; i >= 0 && i < count; advance()) {
        // c is the direction from this knot to far, or 0 when the knot is at far within eps. While
        // c equals s the walk has not arrived; any other value ends it, except arrival itself when
        // the last knot is included.
        const int c = far > k[i] + eps ? 1 : (far < k[i] - eps ? -1 : 0);
        if (c != s && !(include_last && c == 0)) break;
        if (p - mult[i] < order) {
            bool found = false;
            // The first and last knots lack a control polygon leg on one side, so they skip the
            // first-order test and can be recorded by the second-order one alone.
            const bool interior = i > 0 && i < count - 1;
            if (interior)
                found = mode == 0 ? QCU__knot_leg_g1_test(out, n, i, bi, tau) : QCU__knot_c1_test(out, n, i, bi, tau);
            // Skipped once a first-order break is found, so a knot yields at most one record here.
            if (!found && order >= 2) QCU__knot_second_order_test(out, b, i, mode, tau);
        }
        if (out.done() || c == 0) break;
    }
}

// Returns 0 when the search was made, even if it found nothing, and 2 for a curve without NURBS
// data or a mode or order it does not handle.
int QCU__reg_disc_b_curve(writer& out, B_CURVE_s* b, int mode, int order, double t0, double t1, double tau)
{
    const NURBS_CURVE_s* n = b->nurbs;
    if (n == nullptr) return 2;
    const double eps = RES_angular();
    const bool reversed = t0 > t1;
    // From here on the interval ascends, and the caller's direction survives in the reversed flag.
    interval r = reversed ? interval{t1, t0} : interval{t0, t1};
    int start_class = 0, end_class = 0;
    const bool inside = QCU__normalise_b_curve_interval(&start_class, &end_class, &r, n);
    const double start = QCU_b_curve_start(n), end = QCU_b_curve_end(n), period = end - start;
    const bool wraps = n->periodic && r.high > end + eps;
    if (order < 1 || (mode != 0 && mode != 1)) return 2;
    const bool second = order == 2;
    if (!wraps) {
        if (!inside) {
            // Ends of the same class lie off the same side of the curve, so no knot can fall
            // between them. Otherwise the end that sticks out is cut back to the curve.
            if (start_class == end_class) return 0;
            if (start_class == -1) r.low = start;
            if (end_class == 1) r.high = end;
        }
        QCU__scan_knots_for_disc(out, b, r.low, r.high, reversed, mode, order, second, second, tau);
        return 0;
    }
    // The interval is split at the seam. With a curve over 0 to 10 and an interval of 8 to 13,
    // below is 8 to 10 and above is 0 to 3. A forward walk scans below first; a reversed one runs
    // 3 to 0, then 10 to 8.
    const interval below{r.low, end}, above{start, r.high - period};
    const interval first = reversed ? above : below;
    const interval later = reversed ? below : above;
    // The seam belongs to this first scan, which includes its last knot; the later scan leaves out
    // its first knot so the seam is not tested again.
    QCU__scan_knots_for_disc(out, b, first.low, first.high, reversed, mode, order, second, true, tau);
    if (out.done()) return 0;
    // The second piece's records go in front of the first's.
    QCU_discontinuity* moved_head = out.list->head;
    QCU_discontinuity* moved_last = out.last;
    const int moved_count = out.list->count;
    // The head is cleared only if there are records to move. In first-only mode with nothing found
    // yet, it still points to the caller's record, which add fills without setting the head again.
    if (moved_count > 0) {
        out.list->head = nullptr;
        out.list->count = 0;
        out.last = nullptr;
    }
    QCU__scan_knots_for_disc(out, b, later.low, later.high, reversed, mode, order, false, second, tau);
    // If the first scan found A and B and the second C, the list becomes C, A, B with count 3 and
    // B as its tail.
    if (moved_count > 0) {
        if (out.last != nullptr)
            out.last->next = moved_head;
        else
            out.list->head = moved_head;
        out.last = moved_last;
        out.list->count += moved_count;
    }
    return 0;
}

// ------------------------------------------------------------------ SP-curves

struct line_value {
    double value;
    // True when the surface reported the line with kind 0; spcu_reg_disc records crossings of
    // these lines without a further tangent test.
    bool geometric;
};

// Shifts each line by the period of the natural interval into the range the curve covers. Lines
// handled before a failure stay shifted, so after false the list is not to be used.
bool pull_parm_lines_into_uv_box(std::vector<line_value>& lines, interval box_range, interval natural)
{
    const double period = natural.high - natural.low;
    for (line_value& line : lines) {
        double t = line.value;
        if (!RES_pull_parm_into_interval(t, box_range.low, box_range.high, period)) {
            ERR_report(module_name, file_label, "pull_parm_lines_into_uv_box", ERR_warning, 0,
                       "Parameter $f invalid, should abort", line.value);
            return false;
        }
        line.value = t;
    }
    return true;
}

void QCU__replicate_parm_lines(std::vector<line_value>& lines, interval box_range, double period)
{
    const double eps = RES_angular();
    // Taken before the loop because the vector grows inside it, and copies must not be copied in
    // turn.
    const size_t original = lines.size();
    for (size_t i = 0; i < original; ++i) {
        for (int sign : {-1, 1}) {
            // Stops at the first copy outside the box, which works because each line already lies
            // inside it. With box 5 to 14, period 6 and a line at 7, the copy at 13 is added,
            // while 1 and 19 end the two directions. The bound on k ends the loop even if the
            // period is zero.
            for (int k = 1; k < 64; ++k) {
                const double value = lines[i].value + sign * k * period;
                if (value < box_range.low - eps || value > box_range.high + eps) break;
                lines.push_back({value, lines[i].geometric});
            }
        }
    }
}

void QCU__sort_parm_lines(std::vector<line_value>& lines)
{
    const int n = static_cast<int>(lines.size());
    // A shell sort whose gaps halve down to 1, so the last pass is a plain insertion sort. Values
    // that differ by no more than RES_relative are not swapped.
    for (int gap = n / 2; gap > 0; gap /= 2)
        for (int i = gap; i < n; ++i)
            for (int j = i - gap; j >= 0 && lines[j].value - lines[j + gap].value > RES_relative; j -= gap)
                std::swap(lines[j], lines[j + gap]);
}

// Finds breaks through the surface: its lines of discontinuity are crossed with the curve in
// parameter space, and crossings that break the curve are recorded as first-order geometric. The
// search covers the whole curve.
int spcu_reg_disc(writer& out, SP_CURVE_s* curve, double tau)
{
    constexpr const char* routine = "spcu_reg_disc";
    QCU_p_space_class curve_space{};
    QCU_classify_p_space(&curve_space, reinterpret_cast<node*>(curve));
    const bool periodic = curve_space.start == 0;
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, reinterpret_cast<node*>(curve));
    if (start.curve == nullptr)
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "Data provided creates invalid SP-curve");
    node* surface = curve->surface;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    double u_scale = 0.0, v_scale = 0.0;
    QSU_parameter_scale(&u_scale, &v_scale, surface);
    QCU_sp_iso_info iso{};
    const int mode = QCU_sp_curve_isoparameter(&iso, surface, &start, &end) ? 0 : 2;
    QSU_discontinuity_list surface_lines{nullptr, 0};
    QSU_reg_discontinuities(&surface_lines, surface, mode, 1, space.u, space.v, 1.0, 0);
    std::vector<line_value> u_lines, v_lines;
    int guard = 0;
    for (QSU_discontinuity_t* line = surface_lines.head; line != nullptr && guard < surface_lines.count;
         line = line->next, ++guard) {
        if (line->direction == 1) u_lines.push_back({line->start_u, line->kind == 0});
        if (line->direction == 2) v_lines.push_back({line->start_v, line->kind == 0});
    }
    // The values needed have been copied, so the list goes now, ahead of the early returns below.
    QSU_free_discontinuities(surface_lines);
    interval u_box = null_interval, v_box = null_interval;
    QCU_sp_curve_uv_box(&u_box, &v_box, &start, &end, false);
    // A curve on a periodic surface may leave the natural parameter range or go round more than
    // once, so each line is brought into the curve's box and then repeated there. Pulling has to
    // come first, since the copying assumes a line inside the box.
    if (space.u_start == QSU_periodic && !interval_is_null(u_box)) {
        if (!pull_parm_lines_into_uv_box(u_lines, u_box, space.u)) return 2;
        QCU__replicate_parm_lines(u_lines, u_box, space.u.high - space.u.low);
    }
    if (space.v_start == QSU_periodic && !interval_is_null(v_box)) {
        if (!pull_parm_lines_into_uv_box(v_lines, v_box, space.v)) return 2;
        QCU__replicate_parm_lines(v_lines, v_box, space.v.high - space.v.low);
    }
    QCU__sort_parm_lines(u_lines);
    QCU__sort_parm_lines(v_lines);
    // A surface without such lines has nothing for the curve to cross, which is a successful,
    // empty result.
    if (u_lines.empty() && v_lines.empty()) return 0;
    std::vector<double> u_values, v_values;
    for (const line_value& l : u_lines) u_values.push_back(l.value);
    for (const line_value& l : v_lines) v_values.push_back(l.value);
    ICC_parm_line_result crossings{};
    bool found = false;
    {
        const RES_linear_scope session(RES_session_linear());
        unsigned char isoparameter = 0;
        found = ICC_sp_curve_parm_lines(&crossings, &isoparameter, 0, &start, &end,
                                        static_cast<int>(u_values.size()), static_cast<int>(v_values.size()),
                                        u_values.data(), v_values.data());
    }
    if (!found) return 0;
    // Read after the scope has closed, so crossings are matched to lines with the caller's
    // tolerance, not the session one.
    const double L = RES_linear();
    // The first pass takes the geometric lines and the second the rest, so breaks from geometric
    // lines come first in the list, whatever their parameters.
    for (int pass = 1; pass <= 2; ++pass) {
        for (ICC_parm_line_result* c = &crossings; c != nullptr; c = c->next) {
            // A stretch running along a line is no crossing, and a hit without a parameter cannot
            // be evaluated. End hits matter only on a periodic curve, where the ends are joined.
            if (c->runs_along || c->t == NULL_DOUBLE || (c->at_end == 1 && !periodic)) continue;
            const std::vector<line_value>& lines = c->u_line ? u_lines : v_lines;
            const double scale = c->u_line ? u_scale : v_scale;
            const double line_value_of_hit = c->u_line ? c->u : c->v;
            for (const line_value& line : lines) {
                // Dividing by the surface's parameter scale turns the length tolerance into a
                // parameter one: 0.01 with a scale of 10 allows 0.001.
                if (!(std::fabs(line.value - line_value_of_hit) < L / scale)) continue;
                if (line.geometric != (pass == 1)) continue;
                cvec at{};
                if (QCU_cvec_at_parm(&at, nullptr, 0, c->t, reinterpret_cast<node*>(curve)) == 4) {
                    ERR_report(module_name, file_label, routine, ERR_warning, 0, "Failed to deparameterise sp-cu");
                    continue;
                }
                if (!periodic) {
                    // On an open curve, a hit within tau of either end point in space is dropped,
                    // because the curve does not continue there and so cannot break.
                    const vector ds = snapped(at.pvec - start.pvec), de = snapped(at.pvec - end.pvec);
                    if (dot(ds, ds) <= tau * tau || dot(de, de) <= tau * tau) continue;
                }
                // A line that is merely parametric need not bend the curve, so its crossing counts
                // only where the curve itself fails the tangent test.
                if (pass == 2 && QCU_sp_curve_g1_at_parm(curve, c->t)) continue;
                out.add(at.t, 0, 1);
            }
        }
    }
    return 0;
}

}  // namespace

// A NULL_DOUBLE bound leaves that side open, and a period of zero turns wrapping off. The
// parameter is tested as given first, then reduced into the period that starts at low.
bool QCU__parm_in_range(double t, double low, double high, double period)
{
    const double eps = RES_angular();
    const bool above_low = low == NULL_DOUBLE || t >= low - eps;
    const bool below_high = high == NULL_DOUBLE || t <= high + eps;
    if (above_low && below_high) return true;
    if (period == 0.0 || low == NULL_DOUBLE) return false;
    // The inner fmod keeps the sign of t - low, so a period is added and the remainder taken
    // again. With low = 0 and period = 10, t = -3 gives -3, then 7, and 7 is tested against high.
    const double reduced = low + std::fmod(std::fmod(t - low, period) + period, period);
    return high == NULL_DOUBLE || reduced <= high + eps;
}

// Finds the first and last knot indices inside the interval, widened by the angular tolerance. For
// knots 0, 1, 2, 5, the interval 0.5 to 3 gives 1 and 2. For 3 to 4 the searches cross, at 3 and
// 2, and the answer is false with both indices NULL_INT.
bool get_relevant_knots(int* first, int* last, int count, const double* knots, double low, double high)
{
    if (first == nullptr || last == nullptr)
        ERR_report(module_name, file_label, "get_relevant_knots", ERR_severe, 0,
                   "Knots indices $d, $d should not be null", NULL_INT, NULL_INT);
    const double eps = RES_angular();
    *first = *last = NULL_INT;
    int i0 = 0;
    while (i0 < count && knots[i0] < low - eps) ++i0;
    int i1 = count - 1;
    while (i1 >= 0 && knots[i1] > high + eps) --i1;
    if (i0 >= count || i1 < 0 || i0 > i1) {
        // An interval lying between two knots is an ordinary empty result and stays silent; the
        // report is for bounds that arrive in the wrong order.
        if (i0 < count && i1 >= 0 && low > high + eps)
            ERR_report(module_name, file_label, "get_relevant_knots", ERR_mild_internal, 0,
                       "Returning inconsistent knot values");
        return false;
    }
    *first = i0;
    *last = i1;
    return true;
}

// Returns 0 when the search was made, with the count telling what was found, and 2 when the curve
// kind or the request is not handled.
int QCU_reg_discontinuities(QCU_discontinuity_list* list, node* curve, int mode, int order, double t0, double t1,
                            bool first_only)
{
    // First-only mode stops at the first record; it goes into the caller's
    // record when one is given, into a new block otherwise.
    writer out{list, nullptr, nullptr, first_only, false};
    // Blanked before the search, so a caller who finds nothing reads a null parameter and kind -1
    // instead of old contents.
    if (first_only && list->head != nullptr) {
        *list->head = {nullptr, NULL_DOUBLE, -1, 0};
        out.pending = list->head;
    } else {
        // Outside first-only mode, whatever head the caller passed is dropped without being freed.
        list->head = nullptr;
    }
    // Must be zero before any walk, because the first-only stop is decided by this count.
    list->count = 0;
    // A trimmed curve is searched through its basis curve, with t0 and t1 passed on unchanged.
    if (type_of(curve) == TRIMMED_CURVE_nt) curve = reinterpret_cast<TRIMMED_CURVE_s*>(curve)->basis_curve;
    const double tau = RES_linear();
    switch (type_of(curve)) {
    case LINE_nt:
    case CIRCLE_nt:
    case ELLIPSE_nt: return 0;
    case PARACURVE_nt:
    case INTERSECTION_nt:
    case SILHOUETTE_nt:
    case CPC_nt:
    case PE_CURVE_nt: return 2;
    case B_CURVE_nt: return QCU__reg_disc_b_curve(out, reinterpret_cast<B_CURVE_s*>(curve), mode, order, t0, t1, tau);
    case SP_CURVE_nt: return spcu_reg_disc(out, reinterpret_cast<SP_CURVE_s*>(curve), tau);
    default:
        ERR_report(module_name, file_label, "QCU_reg_discontinuities", ERR_mild_internal, 0,
                   "Received unknown curve;- $node\n", static_cast<void*>(curve));
        return 2;
    }
}

// Releases the list from its tail: each round steps to the last remaining record, unlinks it and
// frees it. The time taken grows with the square of the count.
void QCU_free_discontinuities(QCU_discontinuity_list* list)
{
    for (int remaining = list->count; remaining > 0; --remaining) {
        QCU_discontinuity* record = list->head;
        QCU_discontinuity* previous = nullptr;
        for (int i = 1; i < remaining && record != nullptr && record->next != nullptr; ++i) {
            previous = record;
            record = record->next;
        }
        // Stops when the chain turns out shorter than the count.
        if (record == nullptr) break;
        if (previous != nullptr)
            previous->next = nullptr;
        else
            list->head = nullptr;
        // A record that fails validation as a tag 2 block is unlinked but not freed; the head of a
        // first-only list may be the caller's own storage.
        if (DS_validate(record, 2)) DS_free(record);
    }
    list->count = 0;
}
